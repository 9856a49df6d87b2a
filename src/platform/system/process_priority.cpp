#include "platform/system/process_priority.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>

namespace dualtask {

std::string RaiseProcessPriority() {
  // Real-time scheduling is left alone on purpose: a busy-polling timer thread at a real-time
  // level could starve the desktop. The strongest ordinary level is nice -20.
  if (setpriority(PRIO_PROCESS, 0, -20) == 0) return {};
  const int first_error = errno;

  rlimit limit{};
  if (getrlimit(RLIMIT_NICE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur > 20) {
    const int allowed = 20 - static_cast<int>(limit.rlim_cur);
    if (setpriority(PRIO_PROCESS, 0, allowed) == 0) {
      return "Process priority raised to nice " + std::to_string(allowed) +
             " only (nice -20 refused: " + std::strerror(first_error) + ").";
    }
  }
  errno = 0;
  const int current = getpriority(PRIO_PROCESS, 0);
  return "Process priority could not be raised (" + std::string(std::strerror(first_error)) +
         "); running at nice " + std::to_string(current) +
         ". Timing may suffer when other programs are busy.";
}

}  // namespace dualtask
