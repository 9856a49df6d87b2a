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

TEST(WindowSystemChoice, AnXDisplayThatOpensWinsOverAWaylandSession) {
  const Case cases[] = {
      {"plain X", {"", "", ":0", true, false, ""}, Kind::kXcb, "xcb", "X11 on ':0'"},
      // Qt would pick its Wayland plugin here, where the pointer cannot be placed.
      {"Wayland session with XWayland",
       {"", "", ":1", true, true, "wayland-0"},
       Kind::kXcb,
       "xcb",
       "X11 through XWayland on ':1' (Wayland compositor 'wayland-0')"},
      {"QT_QPA_PLATFORM=wayland is overruled while X opens",
       {"", "wayland", ":1", true, true, "wayland-0"},
       Kind::kXcb,
       "xcb",
       "through XWayland"},
      {"an XWayland server found by its extension alone",
       {"", "", ":2", true, true, ""},
       Kind::kXcb,
       "xcb",
       "through XWayland on ':2'"},
      {"asked for xcb", {"xcb", "", ":0", true, false, ""}, Kind::kXcb, "xcb", "X11 on ':0'"},
      {"asked for native Wayland",
       {"wayland", "", ":1", true, true, "wayland-0"},
       Kind::kWayland,
       "wayland",
       "native Wayland on 'wayland-0'"},
      // Tests and tools that need no window system at all keep their Qt platform.
      {"offscreen kept", {"", "offscreen", "", false, false, ""}, Kind::kKeep, "", "offscreen"},
      {"only Wayland",
       {"", "", "", false, false, "wayland-0"},
       Kind::kRefuse,
       "",
       "Only a Wayland session is available ('wayland-0'), and no X display is set"},
      {"only Wayland, DISPLAY names a dead server",
       {"auto", "wayland", ":5", false, false, "wayland-0"},
       Kind::kRefuse,
       "",
       "the X display ':5' cannot be opened"},
      {"nothing at all", {"", "", "", false, false, ""}, Kind::kRefuse, "", "No window system"},
      {"asked for xcb without X",
       {"xcb", "", "", false, false, "wayland-0"},
       Kind::kRefuse,
       "",
       "No window system for the task: no X display is set"},
      {"asked for Wayland without a compositor",
       {"wayland", "", ":0", true, false, ""},
       Kind::kRefuse,
       "",
       "WAYLAND_DISPLAY is not set"},
      {"a misspelt request", {"x11", "", ":0", true, false, ""}, Kind::kRefuse, "", "'x11'"},
  };
  // A tool that moves no pointer runs on native Wayland when nothing else is there; X still wins.
  WindowSystemFacts no_pointer{"", "", "", false, false, "wayland-0"};
  no_pointer.pointer_needed = false;
  const Case tool_cases[] = {
      {"a tool on Wayland alone", no_pointer, Kind::kWayland, "wayland", "native Wayland"},
  };
  for (const Case& c : tool_cases) {
    const WindowSystemChoice choice = ChooseWindowSystem(c.facts);
    EXPECT_EQ(choice.kind, c.kind) << c.what;
    EXPECT_NE(choice.note.find(c.note_holds), std::string::npos) << c.what;
  }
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
