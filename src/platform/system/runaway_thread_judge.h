#pragma once

// Tells a real-time thread that runs away from one that is starved. Both stay runnable without
// sleeping, but only the first keeps a processor: a starved thread (waiting for a processor behind
// other real-time work, or a hypervisor's stolen time) gains no processor time. So the judgement
// rests on the thread's time actually on a processor since it last slept, as the kernel accounts
// it in /proc/self/task/<tid>/schedstat, never on how long it has been runnable.

#include <cstdint>
#include <optional>
#include <string_view>

namespace dualtask {

// The three figures of /proc/<pid>/task/<tid>/schedstat: time on a processor and time waiting
// for one (nanoseconds), and the number of times the thread was given a processor.
struct ThreadSchedStat {
  uint64_t on_cpu_ns = 0;
  uint64_t waiting_ns = 0;
  uint64_t timeslices = 0;
};

// nullopt when the text is not three unsigned numbers.
std::optional<ThreadSchedStat> ParseSchedStat(std::string_view text);

class RunawayJudge {
 public:
  // A thread that has had `limit_ns` of processor time without sleeping runs away.
  explicit RunawayJudge(uint64_t limit_ns) : limit_ns_(limit_ns) {}

  // One look at the thread: its voluntary context switches (each a sleep or a block) and its time
  // on a processor. True when it has run away.
  bool Look(long long voluntary_switches, uint64_t on_cpu_ns);
  // Processor time since the thread last slept, as of the latest look.
  uint64_t ran_ns() const { return ran_ns_; }

 private:
  uint64_t limit_ns_;
  long long switches_ = -1;
  uint64_t since_sleep_ns_ = 0;  // processor time at the latest look that found it had slept
  uint64_t ran_ns_ = 0;
};

}  // namespace dualtask
