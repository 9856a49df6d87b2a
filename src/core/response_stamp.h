#pragma once

#include <cstdint>

namespace dualtask {

// When the system saw an answer's input: nanoseconds of the monotonic clock (CLOCK_MONOTONIC,
// std::chrono::steady_clock), or no stamp for inputs whose source has none (the simulated
// participant, a key whose server time could not be trusted). Plain data, so that it travels
// through queues and handlers without allocating.
struct ResponseStamp {
  int64_t monotonic_ns = 0;
  bool stamped = false;

  static constexpr ResponseStamp None() { return {}; }
  static constexpr ResponseStamp At(int64_t ns) { return {ns, true}; }
};

// The run clock's view of one answer: when it was stamped and how long it waited to be handled.
struct StampedTime {
  double seconds = 0;         // run clock (the timer's ElapsedSeconds base)
  double handling_delay = 0;  // seconds from the stamp to its handling; 0 without a stamp
};

// Converts a stamp to the run clock from one paired reading of both clocks taken while the answer
// is handled: the stamp lies `now_ns - stamp` before `run_now_seconds`. Working from the age
// rather than from an offset measured once keeps the two clocks' drift out of the result: an age
// of milliseconds drifts by nanoseconds. A stamp from the future (a clock read on another core a
// moment earlier) counts as handled at once.
StampedTime ToRunClock(ResponseStamp stamp, int64_t now_ns, double run_now_seconds);

// The monotonic clock now, in the stamps' unit.
int64_t MonotonicNowNs();

}  // namespace dualtask
