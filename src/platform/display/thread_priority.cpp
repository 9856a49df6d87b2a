#include "platform/display/thread_priority.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace dualtask::timing {

LinuxPriority MapThreadPriority(TThreadPriority priority) {
  switch (priority) {
    case TThreadPriority::tpIdle:
      return {true, 0};
    case TThreadPriority::tpLowest:
      return {false, 10};
    case TThreadPriority::tpLower:
      return {false, 5};
    case TThreadPriority::tpNormal:
      return {false, 0};
    case TThreadPriority::tpHigher:
      return {false, -5};
    case TThreadPriority::tpHighest:
      return {false, -10};
    case TThreadPriority::tpTimeCritical:
      return {false, -20};
  }
  return {};
}

const char* ThreadPriorityName(TThreadPriority priority) {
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

std::optional<std::string> ApplyLinuxThreadPriority(int64_t tid, TThreadPriority priority) {
  const LinuxPriority target = MapThreadPriority(priority);
  const auto id = static_cast<pid_t>(tid);
  sched_param param{};
  param.sched_priority = 0;
  if (target.idle_policy) {
    if (sched_setscheduler(id, SCHED_IDLE, &param) != 0) return std::strerror(errno);
    return std::nullopt;
  }
  if (sched_getscheduler(id) != SCHED_OTHER && sched_setscheduler(id, SCHED_OTHER, &param) != 0) {
    return std::strerror(errno);
  }
  errno = 0;
  const int process_nice = getpriority(PRIO_PROCESS, 0);
  const int nice = std::clamp((errno == 0 ? process_nice : 0) + target.nice_offset, -20, 19);
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(id), nice) != 0) return std::strerror(errno);
  return std::nullopt;
}

int64_t CurrentLinuxThreadId() {
  return static_cast<int64_t>(syscall(SYS_gettid));
}

}  // namespace dualtask::timing
