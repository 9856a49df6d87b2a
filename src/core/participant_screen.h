#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/host.h"

namespace dualtask {

// One screen as the window system reports it, in desktop coordinates.
struct ScreenDescription {
  std::string name;  // "HDMI-1"
  ScreenArea area;
  double refresh_hz = 0;
  bool primary = false;
};

struct ParticipantScreenChoice {
  int index = -1;      // into the screens; -1 when the start must stop
  std::string reason;  // why this one, for the log: "DUALTASK_SCREEN=HDMI-1", "the primary screen"
  std::string error;   // set when index is -1: what went wrong and which screens there are
};

// The screen the participant sees everything on. `requested` is DUALTASK_SCREEN: a screen's name
// or its number in the list (counted from 0), empty for the default: the screen that holds the
// stored placement's top-left corner, else the primary screen, else the first.
ParticipantScreenChoice ChooseParticipantScreen(const std::vector<ScreenDescription>& screens,
                                                std::string_view requested, int32_t stored_left,
                                                int32_t stored_top);

// "0: eDP-1 1920x1080+0+0 60 Hz (primary)", one screen a line.
std::string ListScreens(const std::vector<ScreenDescription>& screens);

// "HDMI-1 2560x1440+1920+0 144 Hz"
std::string DescribeScreen(const ScreenDescription& screen);

// The stored window position relative to the participant's screen. A position that lies on that
// screen in desktop coordinates (a placement made before a second monitor was chosen, or one that
// chose the screen by where it lies) is taken as such; any other counts from the screen's corner.
struct ScreenPoint {
  int32_t x = 0;
  int32_t y = 0;
};
ScreenPoint PlacementOnScreen(int32_t stored_left, int32_t stored_top, const ScreenArea& screen);

}  // namespace dualtask
