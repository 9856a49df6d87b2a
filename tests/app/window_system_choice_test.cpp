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

// The probe's answer decides: a compositor without pointer constraints or relative pointer never
// hosts the task natively. With only that compositor the session is refused, naming what it lacks;
// with X beside it the task goes to X; forced onto it, the choice notes what it lacks (and the
// participant's input then refuses the session, see wayland_participant_input_test.cpp).
TEST(WindowSystemChoice, ACompositorThatCannotLockThePointerNeverRunsTheTaskNatively) {
  display::WaylandCompositorProbe full;
  full.reachable = full.presentation = full.pointer_constraints = full.relative_pointer =
      full.xdg_shell = true;
  struct ProbeCase {
    const char* what;
    void (*change)(display::WaylandCompositorProbe&);
    const char* lacks;
  };
  const ProbeCase probes[] = {
      {"no pointer constraints",
       [](display::WaylandCompositorProbe& p) { p.pointer_constraints = false; },
       "pointer constraints (zwp_pointer_constraints_v1)"},
      {"no relative pointer",
       [](display::WaylandCompositorProbe& p) { p.relative_pointer = false; },
       "relative pointer (zwp_relative_pointer_manager_v1)"},
      {"neither",
       [](display::WaylandCompositorProbe& p) {
         p.pointer_constraints = p.relative_pointer = false;
       },
       "pointer constraints (zwp_pointer_constraints_v1), relative pointer "
       "(zwp_relative_pointer_manager_v1)"},
      {"no answer", [](display::WaylandCompositorProbe& p) { p.reachable = false; },
       "no answer from the compositor"},
  };
  for (const ProbeCase& c : probes) {
    display::WaylandCompositorProbe probe = full;
    c.change(probe);
    WindowSystemFacts alone = Env("", "", "", false, false, "wayland-0");
    TakeWaylandProbe(probe, alone);
    const WindowSystemChoice refused = ChooseWindowSystem(alone);
    EXPECT_EQ(refused.kind, Kind::kRefuse) << c.what;
    EXPECT_NE(refused.note.find(std::string("the compositor lacks ") + c.lacks +
                                ": the task's pointer could not be held on its line"),
              std::string::npos)
        << c.what << ": " << refused.note;

    WindowSystemFacts beside_x = Env("", "", ":1", true, true, "wayland-0");
    TakeWaylandProbe(probe, beside_x);
    const WindowSystemChoice x = ChooseWindowSystem(beside_x);
    EXPECT_EQ(x.kind, Kind::kXcb) << c.what;
    EXPECT_NE(x.note.find(std::string("not native Wayland: the compositor lacks ") + c.lacks),
              std::string::npos)
        << c.what << ": " << x.note;

    WindowSystemFacts forced = Env("wayland", "", "", false, false, "wayland-0");
    TakeWaylandProbe(probe, forced);
    const WindowSystemChoice native = ChooseWindowSystem(forced);
    EXPECT_EQ(native.kind, Kind::kWayland) << c.what;
    EXPECT_NE(native.note.find(std::string("the compositor lacks ") + c.lacks), std::string::npos)
        << c.what << ": " << native.note;
  }
  WindowSystemFacts hosts = Env("", "", "", false, false, "wayland-0");
  TakeWaylandProbe(full, hosts);
  EXPECT_EQ(ChooseWindowSystem(hosts).kind, Kind::kWayland);
}

}  // namespace
}  // namespace dualtask
