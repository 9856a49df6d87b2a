/*
 * Names the timer's priority levels for the log and gets the calling thread's kernel id.
 */
#include "platform/display/thread_priority.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace dualtask::display {

const char* ThreadPriorityName(timing::TThreadPriority priority) {
  switch (priority) {
    case timing::TThreadPriority::tpIdle:
      return "tpIdle";
    case timing::TThreadPriority::tpLowest:
      return "tpLowest";
    case timing::TThreadPriority::tpLower:
      return "tpLower";
    case timing::TThreadPriority::tpNormal:
      return "tpNormal";
    case timing::TThreadPriority::tpHigher:
      return "tpHigher";
    case timing::TThreadPriority::tpHighest:
      return "tpHighest";
    case timing::TThreadPriority::tpTimeCritical:
      return "tpTimeCritical";
  }
  // Reached only by a value outside the enumerators above, such as a cast integer.
  return "?";
}

int64_t CurrentLinuxThreadId() {
  // This is the kernel's thread id, not the pthread_t that pthread_self gives.
  return static_cast<int64_t>(syscall(SYS_gettid));
}

}  // namespace dualtask::display
