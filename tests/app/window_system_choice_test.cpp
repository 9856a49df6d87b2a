// The window system the program's windows go to, from the facts of the environment.

#include "app/window_system_choice.h"

#include <gtest/gtest.h>

namespace dualtask {
namespace {

using Kind = WindowSystemChoice::Kind;

struct Case {
  const char* what;
  WindowSystemFacts facts;
  Kind kind;
  const char* qt_platform;
  const char* note_holds;
};

// The environment: DUALTASK_PLATFORM, QT_QPA_PLATFORM, DISPLAY (and whether it opens, and is
// XWayland), WAYLAND_DISPLAY, and what its compositor lacks of what the task needs ("" when it
// hosts the task natively).
WindowSystemFacts Env(const char* requested, const char* qt, const char* x, bool x_opens,
                      bool xwayland, const char* wayland, const char* lacks = "relative pointer") {
  WindowSystemFacts f;
  f.requested = requested;
  f.qt_platform = qt;
  f.x_display = x;
  f.x_reachable = x_opens;
  f.x_is_xwayland = xwayland;
  f.wayland_display = wayland;
  f.wayland_hosts_task = *wayland != '\0' && *lacks == '\0';
  f.wayland_missing = *wayland != '\0' ? lacks : "";
  return f;
}

TEST(WindowSystemChoice, AWaylandCompositorThatHostsTheTaskRunsItNativelyElseXWins) {
  const Case cases[] = {
      {"plain X", Env("", "", ":0", true, false, ""), Kind::kXcb, "xcb", "X11 on ':0'"},
      // Qt would pick its Wayland plugin here, where the pointer could not be held.
      {"Wayland session with XWayland, the compositor lacking",
       Env("", "", ":1", true, true, "wayland-0"), Kind::kXcb, "xcb",
       "X11 through XWayland on ':1' (Wayland compositor 'wayland-0')"},
      {"the log says what the compositor lacks", Env("", "", ":1", true, true, "wayland-0"),
       Kind::kXcb, "xcb", "not native Wayland: the compositor lacks relative pointer"},
      {"a compositor that hosts the task, XWayland beside it",
       Env("", "", ":1", true, true, "wayland-0", ""), Kind::kWayland, "wayland",
       "native Wayland on 'wayland-0' (the compositor has presentation feedback"},
      {"QT_QPA_PLATFORM=wayland forces Wayland while X opens",
       Env("", "wayland", ":1", true, true, "wayland-0"), Kind::kWayland, "wayland",
       "(QT_QPA_PLATFORM); the compositor lacks relative pointer"},
      {"QT_QPA_PLATFORM=xcb forces X beside a compositor that hosts the task",
       Env("", "xcb", ":1", true, true, "wayland-0", ""), Kind::kXcb, "xcb", "(QT_QPA_PLATFORM)"},
      {"DUALTASK_PLATFORM outranks QT_QPA_PLATFORM",
       Env("xcb", "wayland", ":1", true, true, "wayland-0", ""), Kind::kXcb, "xcb",
       "(DUALTASK_PLATFORM)"},
      {"an XWayland server found by its extension alone", Env("", "", ":2", true, true, ""),
       Kind::kXcb, "xcb", "through XWayland on ':2'"},
      {"asked for xcb", Env("xcb", "", ":0", true, false, ""), Kind::kXcb, "xcb", "X11 on ':0'"},
      {"asked for native Wayland", Env("wayland", "", ":1", true, true, "wayland-0", ""),
       Kind::kWayland, "wayland", "native Wayland on 'wayland-0' (DUALTASK_PLATFORM)"},
      // Tests and tools that need no window system at all keep their Qt platform.
      {"offscreen kept", Env("", "offscreen", "", false, false, ""), Kind::kKeep, "", "offscreen"},
      {"only Wayland, its compositor lacking",
       Env("", "", "", false, false, "wayland-0", "pointer constraints"), Kind::kRefuse, "",
       "Only a Wayland session is available ('wayland-0'), and no X display is set (DISPLAY), "
       "and the compositor lacks pointer constraints"},
      {"only Wayland, its compositor hosting the task",
       Env("", "", "", false, false, "wayland-0", ""), Kind::kWayland, "wayland",
       "native Wayland on 'wayland-0'"},
      {"only Wayland, DISPLAY names a dead server",
       Env("auto", "", ":5", false, false, "wayland-0"), Kind::kRefuse, "",
       "the X display ':5' cannot be opened"},
      {"nothing at all", Env("", "", "", false, false, ""), Kind::kRefuse, "", "No window system"},
      {"asked for xcb without X", Env("xcb", "", "", false, false, "wayland-0"), Kind::kRefuse, "",
       "No window system for the task: no X display is set"},
      {"asked for Wayland without a compositor", Env("wayland", "", ":0", true, false, ""),
       Kind::kRefuse, "", "WAYLAND_DISPLAY is not set"},
      {"a misspelt request", Env("x11", "", ":0", true, false, ""), Kind::kRefuse, "", "'x11'"},
  };
  // A tool that moves no pointer runs on native Wayland when nothing else is there; X still wins
  // over a compositor that cannot host the task.
  WindowSystemFacts no_pointer = Env("", "", "", false, false, "wayland-0");
  no_pointer.pointer_needed = false;
  EXPECT_EQ(ChooseWindowSystem(no_pointer).kind, Kind::kWayland);
  EXPECT_NE(ChooseWindowSystem(no_pointer).note.find("native Wayland"), std::string::npos);
  no_pointer.x_display = ":0";
  no_pointer.x_reachable = true;
  EXPECT_EQ(ChooseWindowSystem(no_pointer).kind, Kind::kXcb);

  for (const Case& c : cases) {
    const WindowSystemChoice choice = ChooseWindowSystem(c.facts);
    EXPECT_EQ(choice.kind, c.kind) << c.what;
    EXPECT_EQ(choice.qt_platform, c.qt_platform) << c.what;
    EXPECT_NE(choice.note.find(c.note_holds), std::string::npos) << c.what << ": " << choice.note;
    // A refusal is one line.
    EXPECT_EQ(choice.note.find('\n'), std::string::npos) << c.what;
  }
}

}  // namespace
}  // namespace dualtask
