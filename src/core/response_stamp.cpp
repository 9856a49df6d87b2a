#include "core/response_stamp.h"

#include <chrono>

namespace dualtask {

StampedTime ToRunClock(ResponseStamp stamp, int64_t now_ns, double run_now_seconds) {
  if (!stamp.stamped) return {run_now_seconds, 0};
  const int64_t age_ns = now_ns > stamp.monotonic_ns ? now_ns - stamp.monotonic_ns : 0;
  const double age = static_cast<double>(age_ns) / 1e9;
  return {run_now_seconds - age, age};
}

int64_t MonotonicNowNs() {
  // libstdc++'s steady_clock is CLOCK_MONOTONIC on Linux: the clock the kernel stamps evdev
  // events with (once asked to) and the X server stamps its events from.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace dualtask
