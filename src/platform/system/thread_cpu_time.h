#pragma once

#include <cstdint>

namespace dualtask {

// Seconds of processor time (user and system) that thread `tid` of this process has used so far,
// from /proc; 0 when the thread is gone or the file cannot be read.
double ThreadCpuSeconds(int64_t tid);

}  // namespace dualtask
