#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/display/present_channel.h"
#include "platform/display/screen_facts.h"
#include "timing/timer_platform.h"

namespace dualtask::display {

// The display back end named by DUALTASK_DISPLAY.
struct DisplayChoice {
  enum class Kind { kAuto, kPresent, kDrm, kClock, kWayland };
  Kind kind = Kind::kAuto;
  double hz = 0;       // clock: 0 = the screen's reported rate
  uint32_t lines = 0;  // clock: 0 = the mode's vertical total, else the screen height + 5 %
};

// "auto" (also empty), "present", "drm", "wayland" or "clock[:HZ[:LINES]]". Throws DisplayError
// naming the accepted forms for anything else.
DisplayChoice ParseDisplayChoice(std::string_view text);

// Starts the chosen back end for the participant's screen: present follows the X server's vblank
// of the CRTC that shows it, drm locks to the output that shows it, the clock model takes its
// reported rate; auto tries them in that order. The description it logs says which one runs, on
// which monitor, and for the clock model that refresh events are not locked to the monitor. Throws
// DisplayError. auto takes wayland first when the participant's window is a native Wayland
// client's (Qt's platform "wayland") and a compositor is named. `presenting` (may be
// null) is handed to the back ends that present (X Present, Wayland).
std::unique_ptr<timing::DisplayBackEnd> CreateChosenDisplay(const DisplayChoice& choice,
                                                            const ScreenFacts& screen,
                                                            PresentChannel* presenting = nullptr);

}  // namespace dualtask::display
