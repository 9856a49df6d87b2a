/*
 * Works out what scheduling the account may have, asks the kernel for it and falls back from
 * SCHED_FIFO to a nice value when that is refused. ApplyMainThreadScheduling keeps the outcome and
 * the limits behind one mutex; StartRealtimeWatchdog builds the watchdog's own scheduling from
 * them, so it has to come later. Threads registered with WatchRealtimeThread sit in a second
 * shared state with its own mutex, where a detached thread looks at them once per frame and
 * demotes one that has used up its processor time without sleeping. The messages wait there until
 * TakeSchedulingWarnings collects them.
 */
#include "platform/system/realtime_scheduling.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/system/runaway_thread_judge.h"

namespace dualtask {

namespace {

constexpr int kMainRealtimePriority = 10;
// The shortest slice the kernel grants. The timing threads run for well under it at each wake-up
// (a reading, a handler); asking for more would only let a busy program keep the processor longer
// when one of them wakes.
constexpr int kTimingSliceMicroseconds = 100;

// The kernel's struct sched_attr, which the C library does not declare.
struct SchedAttr {
  uint32_t size;
  uint32_t sched_policy;
  uint64_t sched_flags;
  int32_t sched_nice;
  uint32_t sched_priority;
  uint64_t sched_runtime;
  uint64_t sched_deadline;
  uint64_t sched_period;
  uint32_t sched_util_min;
  uint32_t sched_util_max;
};

// CapEff is the mask of effective capabilities in hexadecimal, so it is parsed from behind the
// seven characters of its label. When the file or the line is absent the answer is false and the
// resource limits alone decide.
bool HasCapSysNice() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("CapEff:", 0) == 0) {
      const unsigned long long caps = std::strtoull(line.c_str() + 7, nullptr, 16);
      return (caps >> 23) & 1u;  // CAP_SYS_NICE
    }
  }
  return false;
}

// A positive offset means weaker than normal. ChoosePollingScheduling raises negative offsets to
// 0, so there the levels above tpNormal act like tpNormal.
int NiceOffset(timing::TThreadPriority priority) {
  switch (priority) {
    case timing::TThreadPriority::tpIdle:
      return 15;
    case timing::TThreadPriority::tpLowest:
      return 10;
    case timing::TThreadPriority::tpLower:
      return 5;
    case timing::TThreadPriority::tpNormal:
      return 0;
    case timing::TThreadPriority::tpHigher:
      return -5;
    case timing::TThreadPriority::tpHighest:
      return -10;
    case timing::TThreadPriority::tpTimeCritical:
      return -20;
  }
  return 0;
}

// 99 is the highest SCHED_FIFO priority on Linux, and a result of 0 means no real-time scheduling
// at all. The capability overrides RLIMIT_RTPRIO, whatever its value.
int RealtimeMaximum(const SchedulingLimits& limits) {
  return std::min(limits.cap_sys_nice ? 99 : limits.rtprio_limit, 99);
}

// ", slice 0.1 ms" for a slice the kernel reports (kernels from 6.12 report every thread's).
std::string SliceText(uint64_t nanoseconds) {
  // Zero means that the kernel's default applies or that no slice was reported, so the description
  // ends without one.
  if (nanoseconds == 0) return "";
  char text[48];
  std::snprintf(text, sizeof text, ", slice %g ms", static_cast<double>(nanoseconds) / 1e6);
  return text;
}

// The real id is needed as soon as it is stored: a 0 kept in the watch list would mean the
// watchdog's own thread when the watchdog uses it.
pid_t Tid(int64_t tid) {
  return tid == 0 ? static_cast<pid_t>(syscall(SYS_gettid)) : static_cast<pid_t>(tid);
}

struct MainState {
  std::mutex mutex;
  SchedulingChoice main;
  std::string note;
  SchedulingLimits limits;
};

MainState& Main() {
  static MainState state;
  return state;
}

}  // namespace

SchedulingLimits ReadSchedulingLimits() {
  SchedulingLimits limits;
  rlimit limit{};
  if (getrlimit(RLIMIT_RTPRIO, &limit) == 0) {
    // The cut to 99 comes before the cast, so a huge limit cannot overflow the int. When getrlimit
    // fails the limit stays 0, which counts as not allowed.
    limits.rtprio_limit = limit.rlim_cur == RLIM_INFINITY
                              ? 99
                              : static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 99));
  }
  limits.cap_sys_nice = HasCapSysNice();
  // getpriority may return -1 as a genuine nice value; clearing errno first is what tells that
  // from a failure.
  errno = 0;
  const int current = getpriority(PRIO_PROCESS, 0);
  limits.current_nice = errno == 0 ? current : 0;
  int lowest = 20;
  if (limits.cap_sys_nice) {
    lowest = -20;
  } else if (getrlimit(RLIMIT_NICE, &limit) == 0) {
    // RLIMIT_NICE is counted as 20 minus the nice value: a limit of 30 allows nice -10, and 40 or
    // more allows -20. A limit of 0 gives 20, which the current nice value then replaces.
    lowest = limit.rlim_cur == RLIM_INFINITY
                 ? -20
                 : 20 - static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 40));
  }
  // Keeping the nice value one has is always allowed.
  limits.lowest_nice = std::clamp(std::min(lowest, limits.current_nice), -20, 19);
  return limits;
}

SchedulingChoice ChooseMainScheduling(const SchedulingLimits& limits) {
  SchedulingChoice choice;
  // A maximum of 99 leads to priority 10, a maximum of 5 to 4 with 5 left for the watchdog, and a
  // maximum of 1 to 1 with no level left over.
  const int rt_max = RealtimeMaximum(limits);
  if (rt_max >= 1) {
    choice.realtime = true;
    // One level is left above for the watchdog when the limit allows it.
    choice.rt_priority = std::min(kMainRealtimePriority, rt_max >= 2 ? rt_max - 1 : 1);
    return choice;
  }
  choice.nice = std::min(limits.lowest_nice, limits.current_nice);
  choice.slice_us = kTimingSliceMicroseconds;
  return choice;
}

SchedulingChoice ChoosePollingScheduling(const SchedulingChoice& main,
                                         timing::TThreadPriority priority) {
  const int offset = NiceOffset(priority);
  SchedulingChoice choice;
  if (main.realtime) {
    choice.realtime = true;
    // With the main thread at 10, tpLower, tpLowest and tpIdle all give 9 and the others 10. With
    // it at 1 they all give 1, as SCHED_FIFO has no lower level.
    choice.rt_priority = offset > 0 ? std::max(1, main.rt_priority - 1) : main.rt_priority;
    return choice;
  }
  // With the main thread at nice -10, tpLower gives -5, while tpIdle would give 5 and is held at
  // 0. With the main thread at nice 5 both bounds are 5, so the offset has no effect.
  choice.nice = std::clamp(main.nice + std::max(offset, 0), main.nice, std::max(main.nice, 0));
  choice.slice_us = main.slice_us;
  return choice;
}

SchedulingChoice ChooseWatchdogScheduling(const SchedulingLimits& limits,
                                          const SchedulingChoice& main) {
  if (!main.realtime) return main;
  SchedulingChoice choice = main;
  // A main thread at 10 under a maximum of 99 gives 11; at 1 under a maximum of 1 the two share
  // the level.
  choice.rt_priority = std::min(RealtimeMaximum(limits), main.rt_priority + 1);
  return choice;
}

std::string DescribeScheduling(const SchedulingChoice& choice) {
  if (choice.realtime) return "SCHED_FIFO " + std::to_string(choice.rt_priority);
  return "nice " + std::to_string(choice.nice) + SliceText(choice.slice_us * 1000ull);
}

std::string DescribeThreadScheduling(int64_t tid) {
  const pid_t id = Tid(tid);
  const int policy = sched_getscheduler(id);
  if (policy < 0) return "unknown";
  // The kernel reports the reset-on-fork flag, which ApplyScheduling sets, within the policy
  // number. Left in, it would make a SCHED_FIFO thread match neither comparison below.
  const int base = policy & ~SCHED_RESET_ON_FORK;
  if (base == SCHED_FIFO || base == SCHED_RR) {
    sched_param param{};
    sched_getparam(id, &param);
    return std::string(base == SCHED_FIFO ? "SCHED_FIFO " : "SCHED_RR ") +
           std::to_string(param.sched_priority);
  }
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(id));
  SchedAttr attr{};
  const bool has_attr =
      syscall(SYS_sched_getattr, id, &attr, static_cast<unsigned>(sizeof attr), 0u) == 0;
  return (base == SCHED_IDLE ? "SCHED_IDLE nice " : "nice ") +
         std::to_string(errno == 0 ? nice : 0) + SliceText(has_attr ? attr.sched_runtime : 0);
}

std::optional<std::string> ApplyScheduling(int64_t tid, const SchedulingChoice& choice) {
  const pid_t id = Tid(tid);
  sched_param param{};
  if (choice.realtime) {
    // Nice value and slice are left out here, as they have no effect under SCHED_FIFO.
    param.sched_priority = choice.rt_priority;
    // Threads this one starts later begin at normal scheduling; each is given its own.
    if (sched_setscheduler(id, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) != 0) {
      return std::strerror(errno);
    }
    return std::nullopt;
  }
  if (choice.slice_us > 0) {
    SchedAttr attr{};
    attr.size = sizeof attr;
    attr.sched_policy = SCHED_OTHER;
    attr.sched_nice = choice.nice;
    // For SCHED_OTHER the runtime field carries the requested slice in nanoseconds, so 100
    // microseconds become 100000. Policy, nice value and slice change in this one call, and
    // success leaves nothing for the steps below.
    attr.sched_runtime = static_cast<uint64_t>(choice.slice_us) * 1000u;
    if (syscall(SYS_sched_setattr, id, &attr, 0u) == 0) return std::nullopt;
    // A kernel without sched_setattr: the nice value alone below.
  }
  // The policy is touched just when it is not ordinary already. SCHED_OTHER requires priority 0,
  // which the zeroed param supplies.
  if ((sched_getscheduler(id) & ~SCHED_RESET_ON_FORK) != SCHED_OTHER &&
      sched_setscheduler(id, SCHED_OTHER, &param) != 0) {
    return std::strerror(errno);
  }
  // On Linux PRIO_PROCESS with a thread id changes that one thread, not the whole process.
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(id), choice.nice) != 0) {
    return std::strerror(errno);
  }
  return std::nullopt;
}

void ApplyMainThreadScheduling() {
  MainState& state = Main();
  const SchedulingLimits limits = ReadSchedulingLimits();
  SchedulingChoice choice = ChooseMainScheduling(limits);
  std::string why;
  if (choice.realtime) {
    if (const auto refusal = ApplyScheduling(0, choice)) {
      why = "; real-time priority " + std::to_string(choice.rt_priority) + " refused (" + *refusal +
            ")";
      // The limits allowed real-time scheduling but the kernel did not, so the strongest permitted
      // nice value is tried next, by the same block that serves accounts without real-time rights.
      choice = SchedulingChoice{false, 0, limits.lowest_nice, kTimingSliceMicroseconds};
    } else {
      why = limits.cap_sys_nice ? " (CAP_SYS_NICE)"
                                : " (RLIMIT_RTPRIO " + std::to_string(limits.rtprio_limit) + ")";
    }
  } else {
    why = " (real-time not allowed: RLIMIT_RTPRIO 0 and no CAP_SYS_NICE";
    why += limits.lowest_nice < 0 ? ")" : "; RLIMIT_NICE allows no lower nice value)";
  }
  if (!choice.realtime) {
    if (const auto refusal = ApplyScheduling(0, choice)) {
      why += "; nice " + std::to_string(choice.nice) + " refused (" + *refusal + ")";
      // The stored choice has to describe what is in force, because other threads' scheduling is
      // derived from it: hence the nice value read at the start and the default slice.
      choice.nice = limits.current_nice;
      choice.slice_us = 0;
    }
  }
  {
    std::lock_guard lock(state.mutex);
    state.main = choice;
    state.limits = limits;
    state.note = "Scheduling: main thread " + DescribeScheduling(choice) + why;
  }
  // The watch list has its own mutex, taken after the one above is released; the two are not held
  // together here or in StartRealtimeWatchdog, so they cannot deadlock.
  if (choice.realtime) WatchRealtimeThread(0, "main thread");
}

SchedulingChoice MainThreadScheduling() {
  MainState& state = Main();
  std::lock_guard lock(state.mutex);
  return state.main;
}

// The reference outlives the lock, so ApplyMainThreadScheduling must not run while a caller still
// reads the text.
const std::string& MainThreadSchedulingNote() {
  MainState& state = Main();
  std::lock_guard lock(state.mutex);
  if (state.note.empty()) state.note = "Scheduling: main thread nice 0 (not raised)";
  return state.note;
}

namespace {

struct Watched {
  int64_t tid;
  std::string name;
  RunawayJudge judge;
  // Set when the watchdog is done with the thread, either because it was demoted or because it has
  // ended. The entry stays in the list, and registering the same id again revives it.
  bool demoted = false;
};

struct WatchdogState {
  std::mutex mutex;
  std::vector<Watched> threads;
  std::vector<std::string> warnings;
  bool started = false;
  // Stays 0 until StartRealtimeWatchdog sets it. Judges made before that hold a limit of 0 and are
  // replaced there, before the first look.
  uint64_t limit_ns = 0;
};

// Never destroyed: the watchdog thread is detached and may still be reading it while the process
// runs its exit handlers.
WatchdogState& Watchdog() {
  static WatchdogState* const state = new WatchdogState;
  return *state;
}

std::string TaskFile(int64_t tid, const char* name) {
  return "/proc/self/task/" + std::to_string(tid) + "/" + name;
}

// The thread's voluntary context switches (each time it blocked or slept) and its time on a
// processor.
bool ReadThreadActivity(int64_t tid, long long& switches, uint64_t& on_cpu_ns) {
  std::ifstream status(TaskFile(tid, "status"));
  if (!status) return false;
  std::string line;
  bool have_switches = false;
  while (std::getline(status, line)) {
    // The match must be at the start of the line, or the nonvoluntary_ctxt_switches line, which
    // contains the same words, would overwrite the count.
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
      switches = std::atoll(line.c_str() + 24);
      have_switches = true;
    }
  }
  std::ifstream schedstat(TaskFile(tid, "schedstat"));
  std::string text;
  if (!have_switches || !std::getline(schedstat, text)) return false;
  const auto stat = ParseSchedStat(text);
  if (!stat) return false;
  on_cpu_ns = stat->on_cpu_ns;
  return true;
}

// Back to normal scheduling at the thread's nice value, with the short slice the timing threads
// of an ordinary account have: the kernel's default slice would let busy programs keep the
// processor longer each time the demoted thread wakes.
bool Demote(int64_t tid) {
  errno = 0;
  // A thread keeps its nice value while SCHED_FIFO makes it irrelevant. It is read back because
  // ApplyScheduling sets a nice value along with the policy.
  const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  SchedulingChoice normal;
  normal.nice = errno == 0 ? nice : 0;
  normal.slice_us = kTimingSliceMicroseconds;
  return !ApplyScheduling(tid, normal).has_value();
}

void WatchdogLoop(std::chrono::nanoseconds frame) {
  for (;;) {
    // The sleep comes before the lock is taken, so registering a thread or taking warnings waits
    // for one pass over the list at most, not for a frame.
    std::this_thread::sleep_for(frame);
    WatchdogState& w = Watchdog();
    std::lock_guard lock(w.mutex);
    for (Watched& t : w.threads) {
      if (t.demoted) continue;
      long long switches = 0;
      uint64_t on_cpu_ns = 0;
      if (!ReadThreadActivity(t.tid, switches, on_cpu_ns)) {
        t.demoted = true;  // the thread has ended
        continue;
      }
      if (!t.judge.Look(switches, on_cpu_ns)) continue;
      const int policy = sched_getscheduler(static_cast<pid_t>(t.tid)) & ~SCHED_RESET_ON_FORK;
      // Ordinary threads may use the processor as long as they like. A failed query matches
      // neither policy, so that thread is left alone too.
      if (policy != SCHED_FIFO && policy != SCHED_RR) continue;
      // Marked before the attempt, so that a refused demotion is reported once and not again at
      // each frame.
      t.demoted = true;
      const bool ok = Demote(t.tid);
      char text[200];
      std::snprintf(text, sizeof text,
                    "Scheduling: the %s ran %.0f ms without sleeping and %s normal scheduling",
                    t.name.c_str(), static_cast<double>(t.judge.ran_ns()) / 1e6,
                    ok ? "was returned to" : "could not be returned to");
      std::fprintf(stderr, "dualtask: %s\n", text);
      w.warnings.emplace_back(text);
    }
  }
}

}  // namespace

void WatchRealtimeThread(int64_t tid, const std::string& name) {
  WatchdogState& w = Watchdog();
  std::lock_guard lock(w.mutex);
  const pid_t id = Tid(tid);
  for (Watched& t : w.threads) {
    if (t.tid == id) {
      t.demoted = false;
      t.judge = RunawayJudge(w.limit_ns);
      return;
    }
  }
  w.threads.push_back({id, name, RunawayJudge(w.limit_ns), false});
}

void StartRealtimeWatchdog(double frame_seconds) {
  const SchedulingChoice main = MainThreadScheduling();
  if (!main.realtime) return;
  WatchdogState& w = Watchdog();
  // A frame time of zero or less counts as 1/60 s. That gives 16666666 ns between looks and a
  // limit of 33333332 ns.
  const auto frame = std::chrono::nanoseconds(
      static_cast<int64_t>((frame_seconds > 0 ? frame_seconds : 1.0 / 60) * 1e9));
  {
    std::lock_guard lock(w.mutex);
    if (w.started) return;
    w.started = true;
    // Two frames of processor time without a sleep.
    w.limit_ns = 2 * static_cast<uint64_t>(frame.count());
    for (Watched& t : w.threads) t.judge = RunawayJudge(w.limit_ns);
  }
  SchedulingLimits limits;
  {
    std::lock_guard lock(Main().mutex);
    limits = Main().limits;
  }
  const SchedulingChoice mine = ChooseWatchdogScheduling(limits, main);
  std::thread([frame, mine] {
    // This thread starts at normal scheduling because of the reset-on-fork flag, so it raises
    // itself first. If that is refused it watches all the same.
    ApplyScheduling(0, mine);
    WatchdogLoop(frame);
  }).detach();
}

std::vector<std::string> TakeSchedulingWarnings() {
  WatchdogState& w = Watchdog();
  std::lock_guard lock(w.mutex);
  std::vector<std::string> taken;
  taken.swap(w.warnings);
  return taken;
}

}  // namespace dualtask
