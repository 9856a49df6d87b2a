#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace dualtask::timing {

// The counter behind ReadTimeStamp. A value type rather than a virtual call so that the clock's hot
// path stays an inlined branch and one counter read.
class TimeStampCounter {
 public:
  enum class Kind : uint8_t { kNone, kProcessor, kMonotonic, kVirtual };

  static TimeStampCounter None() { return TimeStampCounter(Kind::kNone, nullptr); }
  // The processor's time-stamp counter (x86: rdtsc); the monotonic counter where there is none.
  static TimeStampCounter Processor() { return TimeStampCounter(Kind::kProcessor, nullptr); }
  // Nanoseconds of the monotonic clock.
  static TimeStampCounter Monotonic() { return TimeStampCounter(Kind::kMonotonic, nullptr); }
  // A virtual counter owned by a simulation; it must outlive every timer reading it.
  static TimeStampCounter Virtual(const std::atomic<uint64_t>* ticks) {
    return TimeStampCounter(Kind::kVirtual, ticks);
  }

  Kind kind() const { return kind_; }

  uint64_t Read() const {
    switch (kind_) {
      case Kind::kProcessor:
#if defined(__x86_64__) || defined(__i386__)
        return __rdtsc();
#else
        return MonotonicNanoseconds();
#endif
      case Kind::kMonotonic:
        return MonotonicNanoseconds();
      case Kind::kVirtual:
        return virtual_->load(std::memory_order_relaxed);
      case Kind::kNone:
        break;
    }
    return 0;
  }

  static uint64_t MonotonicNanoseconds() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
  }

 private:
  TimeStampCounter(Kind kind, const std::atomic<uint64_t>* ticks) : kind_(kind), virtual_(ticks) {}
  Kind kind_;
  const std::atomic<uint64_t>* virtual_;
};

}  // namespace dualtask::timing
