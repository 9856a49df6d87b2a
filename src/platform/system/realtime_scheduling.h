#pragma once

// The best scheduling an account allows for the program's two timing threads: the main thread
// (every handler runs there) and the video timer's polling thread. Neither spins any more, so a
// low real-time priority is safe where RLIMIT_RTPRIO or CAP_SYS_NICE allow one; otherwise the
// strongest nice value allowed. The polling thread never gets more than the main thread, and never
// less than an ordinary program. A watchdog returns a real-time thread that stops sleeping to
// normal scheduling, so a fault cannot freeze the desktop.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "timing/hp_video_timer.h"

namespace dualtask {

// What the account may obtain.
struct SchedulingLimits {
  int rtprio_limit = 0;  // RLIMIT_RTPRIO (soft); 99 or more when unlimited
  bool cap_sys_nice = false;
  int lowest_nice = 0;  // the lowest nice value RLIMIT_NICE (or the capability) allows
  int current_nice = 0;
};

struct SchedulingChoice {
  bool realtime = false;  // SCHED_FIFO at `rt_priority`; else SCHED_OTHER at `nice`
  int rt_priority = 0;
  int nice = 0;
  // SCHED_OTHER: the time slice asked of the kernel, in microseconds; 0 keeps its default. A short
  // slice lets a thread that wakes pre-empt ordinary programs at once instead of after their
  // slice (kernels from 6.12; older ones ignore it). Any account may ask for one.
  int slice_us = 0;
};

SchedulingLimits ReadSchedulingLimits();

// The main thread's target: SCHED_FIFO 10 when the limit reaches it (lower when it does not),
// else the lowest nice allowed, never weaker than the nice it already has, with the shortest
// time slice.
SchedulingChoice ChooseMainScheduling(const SchedulingLimits& limits);
// The polling thread's, from the main thread's and the timer's ThreadPriority: priorities below
// tpNormal are one real-time level (or their nice offset) under the main thread, but never above
// it and never weaker than an ordinary program (nice 0), unless the main thread itself is weaker.
SchedulingChoice ChoosePollingScheduling(const SchedulingChoice& main,
                                         timing::TThreadPriority priority);
// The watchdog's: above the main thread when the limit leaves room.
SchedulingChoice ChooseWatchdogScheduling(const SchedulingLimits& limits,
                                          const SchedulingChoice& main);

std::string DescribeScheduling(const SchedulingChoice& choice);
// What thread `tid` (0: the caller) runs at now, as the system reports it.
std::string DescribeThreadScheduling(int64_t tid);

// Gives thread `tid` (0: the caller) that scheduling; the reason in words when refused.
std::optional<std::string> ApplyScheduling(int64_t tid, const SchedulingChoice& choice);

// Called once on the main thread at start-up: chooses and applies the main thread's scheduling and
// remembers the outcome for the polling thread and the log. Threads started afterwards do not
// inherit a real-time policy.
void ApplyMainThreadScheduling();
// The main thread's scheduling as applied (ordinary nice 0 when ApplyMainThreadScheduling was not
// called), and the operator-log line saying what was asked and obtained.
SchedulingChoice MainThreadScheduling();
const std::string& MainThreadSchedulingNote();

// Watches the real-time threads: one that has been running without sleeping for two frames goes
// back to normal scheduling. Started with the first timed run; does nothing when the main thread
// is not real-time. Thread-safe.
void WatchRealtimeThread(int64_t tid, const std::string& name);
void StartRealtimeWatchdog(double frame_seconds);
// Lines saying which threads fell back, each returned once.
std::vector<std::string> TakeSchedulingWarnings();

}  // namespace dualtask
