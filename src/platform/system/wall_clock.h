#pragma once

#include <cstdint>

#include "recording/event_list.h"

namespace dualtask {

// The local wall-clock time as a date-time: days since 1899-12-30, the time of day as the fraction.
DateTime LocalNow();

// A seed for the pseudo-random generator, taken from the clock.
uint32_t ClockSeed();

}  // namespace dualtask
