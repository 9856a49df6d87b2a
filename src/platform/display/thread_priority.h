#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "timing/hp_video_timer.h"

namespace dualtask::timing {

// How a priority is expressed on Linux. The loop busy-polls and never yields, so no level uses a
// real-time policy: a real-time busy loop would take its core from everything else.
struct LinuxPriority {
  bool idle_policy = false;  // SCHED_IDLE
  int nice_offset = 0;       // added to the process's nice value (SCHED_OTHER)
};

LinuxPriority MapThreadPriority(TThreadPriority priority);
const char* ThreadPriorityName(TThreadPriority priority);

// Gives thread `tid` the priority; returns the reason in words when the system refuses.
std::optional<std::string> ApplyLinuxThreadPriority(int64_t tid, TThreadPriority priority);

int64_t CurrentLinuxThreadId();

}  // namespace dualtask::timing
