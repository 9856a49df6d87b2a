#pragma once

#include <cstdint>

#include "timing/hp_video_timer.h"

namespace dualtask::display {

// The name of a priority level, for the operator log.
const char* ThreadPriorityName(timing::TThreadPriority priority);

int64_t CurrentLinuxThreadId();

}  // namespace dualtask::display
