/*
 * Gives priority levels their text for scheduling notes and fetches the calling thread's kernel
 * id, which differs from its pthread handle.
 */
#include "platform/display/thread_priority.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace dualtask::timing {

const char* ThreadPriorityName(TThreadPriority priority) {
  // Without a default label, compilers can warn about an unnamed level; values outside the
  // enumerators reach the "?" below.
  switch (priority) {
    case TThreadPriority::tpIdle:
      return "tpIdle";
    case TThreadPriority::tpLowest:
      return "tpLowest";
    case TThreadPriority::tpLower:
      return "tpLower";
    case TThreadPriority::tpNormal:
      return "tpNormal";
    case TThreadPriority::tpHigher:
      return "tpHigher";
    case TThreadPriority::tpHighest:
      return "tpHighest";
    case TThreadPriority::tpTimeCritical:
      return "tpTimeCritical";
  }
  return "?";
}

int64_t CurrentLinuxThreadId() {
  return static_cast<int64_t>(syscall(SYS_gettid));
}

}  // namespace dualtask::timing
