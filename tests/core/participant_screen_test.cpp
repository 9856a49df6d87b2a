#include "core/participant_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dualtask {
namespace {

// An office monitor as primary and the lab's fast monitor to its right; a third one left of the
// primary, at negative desktop coordinates.
const std::vector<ScreenDescription> kLab = {
    {"DP-1", {0, 0, 1920, 1080}, 60, true},
    {"HDMI-1", {1920, 0, 2560, 1440}, 144, false},
    {"DVI-D-1", {-1280, 0, 1280, 1024}, 75, false},
};

TEST(ParticipantScreen, ChoosesByNameNumberPlacementOrPrimary) {
  struct Case {
    const char* requested;
    int32_t stored_left, stored_top;
    int index;
    const char* reason;
  };
  const Case cases[] = {
      {"HDMI-1", 0, 0, 1, "DUALTASK_SCREEN=HDMI-1"},  // the name wins over the placement
      {"2", 0, 0, 2, "DUALTASK_SCREEN=2"},            // numbers count from 0 in list order
      {"0", 2000, 10, 0, "DUALTASK_SCREEN=0"},
      {"", 2000, 100, 1, "the stored window placement lies on it"},
      {"", 1919, 1079, 0, "the stored window placement lies on it"},  // last pixel of DP-1
      {"", 1920, 0, 1, "the stored window placement lies on it"},     // first pixel of HDMI-1
      {"", -1000, 500, 2, "the stored window placement lies on it"},
      {"", 100, 1200, 0, "the primary screen"},  // below DP-1: on no screen
      {"", 5000, 0, 0, "the primary screen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.requested) + " " + std::to_string(c.stored_left) + "," +
                 std::to_string(c.stored_top));
    const ParticipantScreenChoice choice =
        ChooseParticipantScreen(kLab, c.requested, c.stored_left, c.stored_top);
    EXPECT_EQ(choice.index, c.index);
    EXPECT_EQ(choice.reason, c.reason);
    EXPECT_TRUE(choice.error.empty());
  }
}

TEST(ParticipantScreen, AnUnknownScreenStopsWithTheListOfScreens) {
  for (const char* requested : {"HDMI-2", "3", "hdmi-1", "-1", "1.0"}) {
    SCOPED_TRACE(requested);
    const ParticipantScreenChoice choice = ChooseParticipantScreen(kLab, requested, 0, 0);
    EXPECT_EQ(choice.index, -1);
    EXPECT_NE(choice.error.find(std::string("DUALTASK_SCREEN=") + requested + " names no screen"),
              std::string::npos);
    EXPECT_NE(choice.error.find("0: DP-1 1920x1080+0+0 60 Hz (primary)\n"
                                "1: HDMI-1 2560x1440+1920+0 144 Hz\n"
                                "2: DVI-D-1 1280x1024-1280+0 75 Hz\n"),
              std::string::npos)
        << choice.error;
  }
}

TEST(ParticipantScreen, ANameMadeOfDigitsIsANameFirst) {
  const std::vector<ScreenDescription> screens = {{"A", {0, 0, 800, 600}, 60, true},
                                                  {"0", {800, 0, 800, 600}, 60, false}};
  EXPECT_EQ(ChooseParticipantScreen(screens, "0", 0, 0).index, 1);
  EXPECT_EQ(ChooseParticipantScreen(screens, "1", 0, 0).index, 1);
}

TEST(ParticipantScreen, OfOverlappingScreensThePlacementPicksThePrimary) {
  // Two X screens of one display each start at 0, 0; the primary is not listed first.
  const std::vector<ScreenDescription> screens = {{"screen", {0, 0, 800, 600}, 60, false},
                                                  {"screen", {0, 0, 1024, 768}, 60, true},
                                                  {"screen", {0, 0, 1280, 1024}, 60, false}};
  EXPECT_EQ(ChooseParticipantScreen(screens, "", 100, 100).index, 1);
  EXPECT_EQ(ChooseParticipantScreen(screens, "", 1100, 100).index, 2);   // only the widest
  EXPECT_EQ(ChooseParticipantScreen(screens, "screen", 0, 0).index, 0);  // a name: the first
  EXPECT_EQ(ChooseParticipantScreen(screens, "2", 0, 0).index, 2);
}

TEST(ParticipantScreen, WithoutAPrimaryTheFirstScreenAndWithoutScreensAnError) {
  const std::vector<ScreenDescription> unmarked = {{"A", {0, 0, 800, 600}, 60, false},
                                                   {"B", {800, 0, 800, 600}, 60, false}};
  EXPECT_EQ(ChooseParticipantScreen(unmarked, "", -5, -5).index, 0);
  const ParticipantScreenChoice none = ChooseParticipantScreen({}, "", 0, 0);
  EXPECT_EQ(none.index, -1);
  EXPECT_FALSE(none.error.empty());
}

TEST(ParticipantScreen, APlacementOnTheScreenIsTakenFromItsCornerOtherwiseKept) {
  struct Case {
    int32_t left, top;
    ScreenArea screen;
    int32_t x, y;
  };
  const Case cases[] = {
      {100, 50, {0, 0, 1920, 1080}, 100, 50},        // the primary: nothing changes
      {-10, 0, {0, 0, 1920, 1080}, -10, 0},          // off the primary: kept as well
      {2020, 50, {1920, 0, 2560, 1440}, 100, 50},    // desktop place on HDMI-1
      {100, 50, {1920, 0, 2560, 1440}, 100, 50},     // counted from HDMI-1's corner
      {-1180, 20, {-1280, 0, 1280, 1024}, 100, 20},  // left of the primary
      {0, 0, {-1280, 0, 1280, 1024}, 0, 0},
  };
  for (const Case& c : cases) {
    const ScreenPoint p = PlacementOnScreen(c.left, c.top, c.screen);
    EXPECT_EQ(p.x, c.x) << c.left << "," << c.top;
    EXPECT_EQ(p.y, c.y) << c.left << "," << c.top;
  }
}

}  // namespace
}  // namespace dualtask
