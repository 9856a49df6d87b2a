// Display back ends and their selection by DUALTASK_DISPLAY.

#include "platform/display/display_selection.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/display/clock_display.h"
#include "platform/display/drm_display.h"

namespace dualtask::display {
namespace {

TEST(DisplayChoice, ParsesTheAcceptedFormsAndRefusesTheRest) {
  struct Case {
    const char* text;
    bool valid;
    DisplayChoice::Kind kind;
    double hz;
    uint32_t lines;
  };
  using K = DisplayChoice::Kind;
  // A 0 for hz or lines means that the text did not give it. In refused rows only text and valid
  // are used. "presents", "clocks" and "clock:60:80x" show that a known beginning is not enough:
  // the whole text must match.
  const Case cases[] = {
      {"", true, K::kAuto, 0, 0},
      {"auto", true, K::kAuto, 0, 0},
      {"drm", true, K::kDrm, 0, 0},
      {"present", true, K::kPresent, 0, 0},
      {"presents", false, K::kAuto, 0, 0},
      {"wayland", true, K::kWayland, 0, 0},
      {"clock", true, K::kClock, 0, 0},
      {"clock:100", true, K::kClock, 100, 0},
      {"clock:59.94:525", true, K::kClock, 59.94, 525},
      {"clock:", false, K::kAuto, 0, 0},
      {"clock:0", false, K::kAuto, 0, 0},
      {"clock:fast", false, K::kAuto, 0, 0},
      {"clock:60:100", false, K::kAuto, 0, 0},  // no drop could exceed 100 lines
      {"clock:60:80x", false, K::kAuto, 0, 0},
      {"clocks", false, K::kAuto, 0, 0},
      {"directdraw", false, K::kAuto, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (!c.valid) {
      try {
        ParseDisplayChoice(c.text);
        ADD_FAILURE() << "accepted";
      } catch (const timing::DisplayError& error) {
        // The message has to name the variable and the accepted clock form, so that the user can
        // correct the setting from the error alone.
        EXPECT_NE(std::string(error.what()).find("DUALTASK_DISPLAY"), std::string::npos);
        EXPECT_NE(std::string(error.what()).find("clock[:HZ[:LINES]]"), std::string::npos);
      }
      continue;
    }
    const DisplayChoice choice = ParseDisplayChoice(c.text);
    EXPECT_EQ(choice.kind, c.kind);
    EXPECT_DOUBLE_EQ(choice.hz, c.hz);
    EXPECT_EQ(choice.lines, c.lines);
  }
}

// The display takes its clock as a plain function pointer, so the fake time lives in a global that
// the tests share. Each test sets it before it builds a ClockDisplay, because frame 0 starts at
// the time of construction.
uint64_t fake_now_ns = 1'000'000'000;
uint64_t FakeNow() {
  return fake_now_ns;
}

TEST(ClockDisplay, BeamFollowsTheClockFrameAfterFrame) {
  fake_now_ns = 1'000'000'000;
  ClockDisplay display(100, 1000, "clock", &FakeNow);  // 10 ms frames, 10 us lines
  EXPECT_EQ(display.MonitorFrequency(), 100u);
  // The frame's number counts every frame since the back end started, also those no reading saw.
  struct Case {
    uint64_t after_ns;
    uint32_t line;
    uint64_t frame;
  };
  const Case cases[] = {{0, 0, 0},
                        {9'999, 0, 0},
                        {10'000, 1, 0},
                        {2'500'000, 250, 0},
                        {9'999'999, 999, 0},
                        {10'000'000, 0, 1},
                        {10'010'000, 1, 1},
                        {35'000'000, 500, 3},
                        {3'600'000'000'000, 0, 360'000},
                        {3'600'009'990'000, 999, 360'000}};
  for (const Case& c : cases) {
    fake_now_ns = 1'000'000'000 + c.after_ns;
    EXPECT_EQ(display.ScanLine(), c.line) << c.after_ns;
    const auto frame = display.CurrentFrame();
    ASSERT_TRUE(frame && frame->indexed);
    EXPECT_EQ(frame->index, c.frame) << c.after_ns;
    // A frame's start is reckoned from the display's own start, not from the reading, so readings
    // within one frame report the same start.
    EXPECT_EQ(frame->start_ns, 1'000'000'000 + c.frame * 10'000'000) << c.after_ns;
    EXPECT_EQ(frame->read_ns, fake_now_ns);
  }
}

TEST(ClockDisplay, FractionalRateDoesNotDrift) {
  fake_now_ns = 0;
  ClockDisplay display(59.94, 525, "clock", &FakeNow);
  // The reported frequency is rounded to a whole number, but the frames still run at 59.94 Hz.
  EXPECT_EQ(display.MonitorFrequency(), 60u);
  // Frame 59 940 begins at exactly 1000 s.
  fake_now_ns = 1'000'000'000'000;
  EXPECT_EQ(display.ScanLine(), 0u);
  fake_now_ns -= 1'000;
  EXPECT_EQ(display.ScanLine(), 524u);
}

TEST(DrmDisplay, LineIsTheTimeSinceTheVblankOverTheLinePeriod) {
  struct Case {
    uint64_t now, vblank, frame_ns;
    uint32_t vtotal, line;
  };
  // The share of the frame that has passed, times vtotal, is rounded down: 8 333 333 of 16 666 667
  // ns times 806 is just under 403, so 402. In the last row now lies before the vblank; the
  // unsigned difference would wrap to a huge number, yet the line must be 0.
  const Case cases[] = {{1'000, 1'000, 16'666'667, 806, 0},
                        {1'000 + 8'333'333, 1'000, 16'666'667, 806, 402},
                        {1'000 + 16'666'666, 1'000, 16'666'667, 806, 805},
                        {1'000 + 20'000'000, 1'000, 16'666'667, 806, 805},  // late stamp: clamp
                        {500, 1'000, 16'666'667, 806, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(DrmLineAt(c.now, c.vblank, c.frame_ns, c.vtotal), c.line) << c.now;
  }
}

TEST(DisplaySelection, ClockModelSaysItIsNotLockedToTheMonitor) {
  // Rate and lines given in the text win over the screen's facts: 75 Hz is used although the
  // screen reports 60.
  const auto display = CreateChosenDisplay(ParseDisplayChoice("clock:75:900"),
                                           {.name = "", .height = 768, .reported_hz = 60.0});
  EXPECT_EQ(display->MonitorFrequency(), 75u);
  const std::string description = display->Description();
  EXPECT_NE(description.find("clock model at 75 Hz, 900 lines"), std::string::npos);
  EXPECT_NE(description.find("not locked to the monitor"), std::string::npos);
}

TEST(DisplaySelection, ClockModelTakesTheParticipantsScreenAndNamesIt) {
  ScreenFacts lab;
  lab.name = "HDMI-1";
  lab.left = 1920;
  lab.width = 2560;
  lab.height = 1440;
  lab.reported_hz = 144;
  // Without a rate in the choice, the model runs at the rate the screen reports, here 144 Hz.
  const auto display = CreateChosenDisplay(ParseDisplayChoice("clock"), lab);
  EXPECT_EQ(display->MonitorFrequency(), 144u);
  EXPECT_NE(display->Description().find("clock model at 144 Hz"), std::string::npos);
  EXPECT_NE(display->Description().find("for the participant's screen \"HDMI-1\" (2560x1440)"),
            std::string::npos)
      << display->Description();
}

TEST(DisplaySelection, WithoutADrmDeviceAutoFallsBackToTheScreensRate) {
  // On a machine with DRM devices the forced "drm" might start, and the refusal expected below
  // would not come.
  if (std::filesystem::exists("/dev/dri")) GTEST_SKIP() << "this machine has DRM devices";
  try {
    // A forced back end that cannot start is an error, whereas "auto" below goes on to the clock
    // model.
    CreateChosenDisplay(ParseDisplayChoice("drm"),
                        {.name = "", .height = 768, .reported_hz = 60.0});
    FAIL() << "drm started";
  } catch (const timing::DisplayError& error) {
    EXPECT_NE(std::string(error.what()).find("no DRM display device"), std::string::npos);
  }
  // Not on X11: auto does not look for the X server's vblank.
  const auto display = CreateChosenDisplay(
      ParseDisplayChoice("auto"),
      {.name = "", .height = 1000, .reported_hz = 75.0, .window_system = "offscreen"});
  EXPECT_EQ(display->MonitorFrequency(), 75u);
  const std::string description = display->Description();
  // No line count was given, so the model chooses one above the screen's height: 1050 for a height
  // of 1000.
  EXPECT_NE(description.find("clock model at 75 Hz, 1050 lines"), std::string::npos);
  // The description also says why DRM and X11 were passed over, so a fallback does not go
  // unnoticed.
  EXPECT_NE(description.find("no DRM display device"), std::string::npos);
  EXPECT_NE(description.find("not on an X11 display (Qt platform 'offscreen')"), std::string::npos);
}

TEST(DisplaySelection, ForcedPresentIsRefusedWithTheReason) {
  // No X server answers on display 999 of this machine.
  struct Case {
    const char* window_system;
    const char* display;  // nullptr: unset
    const char* reason;
  };
  // The first row sets a DISPLAY, yet the refusal names the window system: a window outside X11 is
  // refused whatever DISPLAY says.
  const Case cases[] = {
      {"offscreen", ":0",
       "the participant's window is not on an X11 display (Qt platform "
       "'offscreen')"},
      {"xcb", nullptr, "no X display (DISPLAY is not set)"},
      {"xcb", ":999", "the X display ':999' cannot be opened"},
  };
  const char* saved = std::getenv("DISPLAY");
  // setenv and unsetenv may invalidate the pointer from getenv, so the text is copied first.
  // Afterwards saved serves only to tell an unset variable from an empty one.
  const std::string kept = saved != nullptr ? saved : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    if (c.display != nullptr) {
      setenv("DISPLAY", c.display, 1);
    } else {
      unsetenv("DISPLAY");
    }
    try {
      CreateChosenDisplay(
          ParseDisplayChoice("present"),
          {.name = "", .height = 768, .reported_hz = 60.0, .window_system = c.window_system});
      // ADD_FAILURE and EXPECT do not leave the test, so a failed case still reaches the code that
      // restores DISPLAY.
      ADD_FAILURE() << "present started";
    } catch (const timing::DisplayError& error) {
      const std::string what = error.what();
      EXPECT_NE(what.find("The X Present display timing cannot start: " + std::string(c.reason)),
                std::string::npos)
          << what;
    }
  }
  // The environment belongs to the whole process, so a changed DISPLAY would carry over into tests
  // that run later.
  if (saved != nullptr) {
    setenv("DISPLAY", kept.c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
}

TEST(DisplaySelection, ForcedWaylandIsRefusedWithTheReason) {
  struct Case {
    const char* socket;  // nullptr: unset
    const char* reason;
  };
  // Both rows use a Wayland window, so only the socket differs: not set at all, or a name on which
  // no compositor answers.
  const Case cases[] = {
      {nullptr, "no Wayland compositor (WAYLAND_DISPLAY is not set)"},
      {"dualtask-no-such-compositor",
       "no Wayland compositor answers on "
       "'dualtask-no-such-compositor'"},
  };
  // Saved and restored in the same way as DISPLAY in the test above, with an unset variable kept
  // apart from an empty one.
  const char* saved = std::getenv("WAYLAND_DISPLAY");
  const std::string kept = saved != nullptr ? saved : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    if (c.socket != nullptr) {
      setenv("WAYLAND_DISPLAY", c.socket, 1);
    } else {
      unsetenv("WAYLAND_DISPLAY");
    }
    try {
      CreateChosenDisplay(
          ParseDisplayChoice("wayland"),
          {.name = "", .height = 768, .reported_hz = 60.0, .window_system = "wayland"});
      ADD_FAILURE() << "wayland started";
    } catch (const timing::DisplayError& error) {
      const std::string what = error.what();
#ifdef DUALTASK_HAVE_WAYLAND
      // With Wayland support built in, the message must carry the reason of the row. Without it,
      // both rows get the same refusal, whatever the socket is.
      EXPECT_NE(what.find("The Wayland display timing cannot start: " + std::string(c.reason)),
                std::string::npos)
          << what;
#else
      EXPECT_NE(what.find("built without Wayland support"), std::string::npos) << what;
#endif
    }
  }
  if (saved != nullptr) {
    setenv("WAYLAND_DISPLAY", kept.c_str(), 1);
  } else {
    unsetenv("WAYLAND_DISPLAY");
  }
}

}  // namespace
}  // namespace dualtask::display
