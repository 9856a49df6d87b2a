#pragma once

// Quotients of a numerator that moves on by steps it has taken before. The virtual display works
// out every frame's start (frame * ticks_per_second / hz, rounded up) and every reading's
// nanoseconds (ticks * 1e9 / ticks_per_second); from one frame to the next the numerator grows by
// the same few amounts, so each new quotient is the old one plus the step's own, worked out once:
// the same integers as the divisions, without one at each frame.

#include <cstdint>

namespace dualtask::timing {

// n = quotient * divisor + remainder, 0 <= remainder < divisor.
struct Division {
  uint64_t quotient = 0;
  uint64_t remainder = 0;
  bool operator==(const Division&) const = default;
};

inline Division Divide(uint64_t numerator, uint64_t divisor) {
  return {numerator / divisor, numerator % divisor};
}

// The division of the sum of two numerators, from the divisions of each by `divisor`.
inline Division AddDivisions(Division a, Division b, uint64_t divisor) {
  Division sum{a.quotient + b.quotient, a.remainder + b.remainder};
  if (sum.remainder >= divisor) {
    sum.remainder -= divisor;
    sum.quotient += 1;
  }
  return sum;
}

// The quotient rounded up.
inline uint64_t RoundedUp(Division d) {
  return d.quotient + (d.remainder != 0 ? 1 : 0);
}

// floor(ticks * 1e9 / ticks_per_second) and its remainder, for any tick count of a clock up to
// 18 GHz (the remainder times 1e9 stays below 2^64). After() moves a known value on by a span
// shorter than a second, from the span's own division, kept for the latest two span lengths (a
// frame's, a reading's offset into its frame).
class TicksInNanoseconds {
 public:
  explicit TicksInNanoseconds(uint64_t ticks_per_second) : tps_(ticks_per_second) {}

  Division At(uint64_t ticks) const {
    const uint64_t within = ticks % tps_ * kNsPerSecond;
    return {ticks / tps_ * kNsPerSecond + within / tps_, within % tps_};
  }

  // At(t + span) from at = At(t); span < ticks_per_second.
  Division After(Division at, uint64_t span) {
    Span& slot = spans_[0].ticks == span ? spans_[0] : spans_[1];
    if (slot.ticks != span) {
      // The older length gives way; the one used last stays first.
      spans_[1] = spans_[0];
      spans_[0] = {span, Divide(span * kNsPerSecond, tps_)};
      return AddDivisions(at, spans_[0].division, tps_);
    }
    return AddDivisions(at, slot.division, tps_);
  }

 private:
  static constexpr uint64_t kNsPerSecond = 1'000'000'000u;
  struct Span {
    uint64_t ticks = UINT64_MAX;
    Division division;
  };
  uint64_t tps_;
  Span spans_[2];
};

}  // namespace dualtask::timing
