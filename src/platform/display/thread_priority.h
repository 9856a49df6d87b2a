#pragma once

#include <cstdint>

#include "timing/hp_video_timer.h"

namespace dualtask::timing {

// The name of a priority level, for the operator log.
const char* ThreadPriorityName(TThreadPriority priority);

int64_t CurrentLinuxThreadId();

}  // namespace dualtask::timing
