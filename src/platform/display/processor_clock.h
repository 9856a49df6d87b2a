#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "timing/timer_platform.h"

namespace dualtask::display {

// Identification leaf 1 on x86 (the instruction always exists on x86-64). Elsewhere the monotonic
// nanosecond counter stands in for the time-stamp counter, so the feature word reports one.
timing::ProcessorIdentification IdentifyThisProcessor();

// The processor's counter when it ticks at a constant rate (x86 with an invariant time-stamp
// counter); the monotonic nanosecond counter otherwise.
timing::TimeStampCounter ThisProcessorCounter();

// The first processor's "cpu MHz" of /proc/cpuinfo text, rounded to whole MHz, as the value
// "~MHz"; without that line the map is empty (the lookup then finds no value).
std::map<std::string, std::string> ProcessorSpeedFromCpuinfo(std::string_view cpuinfo);

// Reads /proc/cpuinfo; nullopt when it cannot be read.
std::optional<std::map<std::string, std::string>> ReadProcessorSpeedValues(
    const std::string& path = "/proc/cpuinfo");

}  // namespace dualtask::display
