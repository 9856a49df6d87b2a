#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "timing/timer_platform.h"

namespace dualtask::timing {

// The display back end named by DUALTASK_DISPLAY.
struct DisplayChoice {
  enum class Kind { kAuto, kDrm, kClock };
  Kind kind = Kind::kAuto;
  double hz = 0;       // clock: 0 = the screen's reported rate
  uint32_t lines = 0;  // clock: 0 = the mode's vertical total, else the screen height + 5 %
};

// "auto" (also empty), "drm" or "clock[:HZ[:LINES]]". Throws DisplayError naming the accepted
// forms for anything else.
DisplayChoice ParseDisplayChoice(std::string_view text);

// What the program's screen reports, for the clock model's defaults.
struct ScreenFacts {
  double reported_hz = 0;
  int height = 0;
};

// Starts the chosen back end; the description it logs says which one runs and, for the clock
// model, that refresh events are not locked to the monitor. Throws DisplayError.
std::unique_ptr<DisplayBackEnd> CreateChosenDisplay(const DisplayChoice& choice,
                                                    const ScreenFacts& screen);

}  // namespace dualtask::timing
