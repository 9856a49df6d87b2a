#pragma once

// The wiring check: each data line alone, then all of them, so that a lab sees on its recorder
// which input follows which line and whether any is swapped or dead.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "trigger/trigger_output.h"

namespace dualtask::trigger {

constexpr std::array<uint8_t, 9> kTestPattern = {1, 2, 4, 8, 16, 32, 64, 128, 255};

// Writes the pattern with `gap` between codes (a pulsed output is reset after its pulse, within
// the gap), telling `report` one line per code: what it is and whether it went out. Stops at a
// device that is gone. Returns the number of codes written.
int SendTestPattern(TriggerOutput& output, std::chrono::milliseconds gap,
                    const std::function<void(const std::string&)>& report,
                    const std::function<void(std::chrono::milliseconds)>& sleep);

}  // namespace dualtask::trigger
