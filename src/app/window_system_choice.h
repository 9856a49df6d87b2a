#pragma once

// Which window system the program's windows go to, from what the environment offers. The task
// needs a pointer it can hold on its line and frames it can time: X11 gives both, directly or
// through XWayland under a Wayland compositor, and so does a Wayland compositor with presentation
// feedback, pointer constraints and relative pointer (the Wayland display back end's own surface
// then takes the participant's frames and input). In a Wayland session such a compositor is
// taken natively; one that lacks them is gone around through XWayland, or the session is refused.
// DUALTASK_PLATFORM, or else QT_QPA_PLATFORM, forces xcb or wayland.

#include <string>

#include "platform/display/wayland_probe.h"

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
  // The compositor of WAYLAND_DISPLAY offers what the task needs natively (and this build has the
  // Wayland back end); `wayland_missing` says what it lacks otherwise.
  bool wayland_hosts_task = false;
  std::string wayland_missing;
};

struct WindowSystemChoice {
  enum class Kind {
    kXcb,      // X11 (Qt's xcb plugin), directly or through XWayland
    kWayland,  // native Wayland: asked for, or a compositor that hosts the task
    kKeep,     // a Qt platform the environment named that is neither (offscreen for tests)
    kRefuse,   // nothing the task can run on: `note` says why, the program ends with status 2
  };
  Kind kind = Kind::kRefuse;
  std::string qt_platform;  // what QT_QPA_PLATFORM is set to before Qt starts; empty: leave it
  std::string note;         // the log's line, or the refusal's text
};

WindowSystemChoice ChooseWindowSystem(const WindowSystemFacts& facts);

// What the compositor's probe found, as the choice needs it.
void TakeWaylandProbe(const display::WaylandCompositorProbe& probe, WindowSystemFacts& facts);

// DUALTASK_PLATFORM, QT_QPA_PLATFORM, DISPLAY and WAYLAND_DISPLAY from the environment; the X
// facts are left for the caller, which can open a display.
WindowSystemFacts WindowSystemEnvironment();

}  // namespace dualtask
