/*
 * Picks the screen for the task and translates the stored window position to it.
 * ChooseParticipantScreen tries the request, then the stored placement, then the primary mark,
 * then the first entry. A request that matches nothing ends in an error instead of falling through
 * to the defaults. PlacementOnScreen uses the same Holds test, so both agree on whether a position
 * lies on a screen.
 */
#include "core/participant_screen.h"

#include <cmath>
#include <cstdio>

namespace dualtask {

namespace {

// The right and bottom edges are exclusive: a screen at left 1920 with width 2560 holds x from
// 1920 to 4479.
bool Holds(const ScreenArea& area, int32_t x, int32_t y) {
  return x >= area.left && y >= area.top && x - area.left < area.width &&
         y - area.top < area.height;
}

// A whole number written in plain decimal digits only: "1" names screen 1, "HDMI-1" does not.
bool ScreenNumber(std::string_view text, int& number) {
  // At most four digits, which keeps the number far from overflowing an int.
  if (text.empty() || text.size() > 4) return false;
  number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  return true;
}

}  // namespace

std::string DescribeScreen(const ScreenDescription& screen) {
  char hz[32];
  // Whole rates print without decimals, as "60"; others get two, as "59.94".
  if (screen.refresh_hz == std::floor(screen.refresh_hz)) {
    std::snprintf(hz, sizeof hz, "%.0f", screen.refresh_hz);
  } else {
    std::snprintf(hz, sizeof hz, "%.2f", screen.refresh_hz);
  }
  const auto signed_text = [](int32_t v) {
    char text[16];
    // The sign is written for positive values too, and so separates the offsets: 1920 and 0 give
    // "+1920+0".
    std::snprintf(text, sizeof text, "%+d", static_cast<int>(v));
    return std::string(text);
  };
  return screen.name + " " + std::to_string(screen.area.width) + "x" +
         std::to_string(screen.area.height) + signed_text(screen.area.left) +
         signed_text(screen.area.top) + " " + hz + " Hz";
}

std::string ListScreens(const std::vector<ScreenDescription>& screens) {
  std::string list;
  for (std::size_t i = 0; i < screens.size(); ++i) {
    list += std::to_string(i) + ": " + DescribeScreen(screens[i]);
    if (screens[i].primary) list += " (primary)";
    list += "\n";
  }
  return list;
}

ParticipantScreenChoice ChooseParticipantScreen(const std::vector<ScreenDescription>& screens,
                                                std::string_view requested, int32_t stored_left,
                                                int32_t stored_top) {
  ParticipantScreenChoice choice;
  if (screens.empty()) {
    choice.error = "The window system reports no screen to show the task on.";
    return choice;
  }
  if (!requested.empty()) {
    const std::string label = "DUALTASK_SCREEN=" + std::string(requested);
    // A name wins over a number, so a screen really called "1" stays reachable.
    for (std::size_t i = 0; i < screens.size(); ++i) {
      if (screens[i].name == requested) {
        choice.index = static_cast<int>(i);
        choice.reason = label;
        return choice;
      }
    }
    int number = -1;
    // A parsed number is never negative, so only the upper bound needs a test. With two screens,
    // "2" goes on to the error.
    if (ScreenNumber(requested, number) && number < static_cast<int>(screens.size())) {
      choice.index = number;
      choice.reason = label;
      return choice;
    }
    // The index keeps its initial -1, which tells the caller that the choice failed.
    choice.error = label + " names no screen of this computer. The screens are:\n" +
                   ListScreens(screens) +
                   "Set DUALTASK_SCREEN to one of these names or numbers, or leave it unset for "
                   "the screen of the window's stored placement.";
    return choice;
  }
  // Screens may overlap (mirrored monitors, separate X screens that each start at 0, 0): the
  // primary one comes first among those that hold the placement.
  for (std::size_t i = 0; i < screens.size(); ++i) {
    // The first match is taken and gives way only to a primary screen: with two mirrored screens
    // of which the second is primary, the index goes from 0 to 1. Testing the index first keeps
    // screens[-1] from being read.
    if (Holds(screens[i].area, stored_left, stored_top) &&
        (choice.index < 0 || (screens[i].primary && !screens[choice.index].primary))) {
      choice.index = static_cast<int>(i);
      choice.reason = "the stored window placement lies on it";
    }
  }
  if (choice.index >= 0) return choice;
  for (std::size_t i = 0; i < screens.size(); ++i) {
    if (screens[i].primary) {
      choice.index = static_cast<int>(i);
      choice.reason = "the primary screen";
      return choice;
    }
  }
  choice.index = 0;
  choice.reason = "the first screen (none is marked primary)";
  return choice;
}

ScreenPoint PlacementOnScreen(int32_t stored_left, int32_t stored_top, const ScreenArea& screen) {
  if (Holds(screen, stored_left, stored_top)) {
    // On a screen at 1920, 0 a stored 2020, 100 becomes 100, 100.
    return {stored_left - screen.left, stored_top - screen.top};
  }
  // On that same screen a stored 100, 50 lies outside, so it is taken as already relative and
  // stays unchanged.
  return {stored_left, stored_top};
}

}  // namespace dualtask
