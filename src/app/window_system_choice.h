#pragma once

// Which window system the program's windows go to, from what the environment offers. The task
// needs a pointer it can place and confine and frames it can time: X11 gives both, directly or
// through XWayland under a Wayland compositor. Qt alone would pick its Wayland plugin in a
// Wayland session, where neither holds, so the program chooses before Qt starts.

#include <string>

namespace dualtask {

struct WindowSystemFacts {
  std::string requested;     // DUALTASK_PLATFORM: "", "auto", "xcb" or "wayland"
  std::string qt_platform;   // QT_QPA_PLATFORM as the environment set it
  std::string x_display;     // DISPLAY
  bool x_reachable = false;  // a connection to that display opened
  bool x_is_xwayland = false;
  std::string wayland_display;  // WAYLAND_DISPLAY
  // The program places and confines the pointer; a tool that needs neither (the timing check)
  // may run on native Wayland when nothing else is there.
  bool pointer_needed = true;
};

struct WindowSystemChoice {
  enum class Kind {
    kXcb,      // X11 (Qt's xcb plugin), directly or through XWayland
    kWayland,  // native Wayland, asked for by name
    kKeep,     // a Qt platform the environment named that is neither (offscreen for tests)
    kRefuse,   // nothing the task can run on: `note` says why, the program ends with status 2
  };
  Kind kind = Kind::kRefuse;
  std::string qt_platform;  // what QT_QPA_PLATFORM is set to before Qt starts; empty: leave it
  std::string note;         // the log's line, or the refusal's text
};

WindowSystemChoice ChooseWindowSystem(const WindowSystemFacts& facts);

// DUALTASK_PLATFORM, QT_QPA_PLATFORM, DISPLAY and WAYLAND_DISPLAY from the environment; the X
// facts are left for the caller, which can open a display.
WindowSystemFacts WindowSystemEnvironment();

}  // namespace dualtask
