/*
 * Turns vblank reports into running counts and sums by comparing each accepted report with the one
 * before; the mean and deviation are worked out only on reading.
 */
#include "timing/server_vblank_counts.h"

#include <algorithm>
#include <cmath>

namespace dualtask::timing {

void ServerVblankCounter::Reported(uint64_t msc, uint64_t ust_ns, bool after_stretch_without) {
  if (ignore_until_ns_ > 0 && ust_ns <= ignore_until_ns_) return;
  // A report dropped here leaves the previous one in place, so the next interval runs from the
  // last accepted report.
  if (have_previous_ && (msc <= previous_msc_ || ust_ns <= previous_ust_ns_)) return;
  ++counts_.reports;
  if (have_previous_ && !after_stretch_without) {
    const uint64_t steps = msc - previous_msc_;
    const uint64_t span_ns = ust_ns - previous_ust_ns_;
    // Counter 100 then 103 is one jump with 2 unreported; its span still enters the interval
    // figures.
    if (steps > 1) {
      ++counts_.jumps;
      counts_.unreported += steps - 1;
      counts_.jump_ns += span_ns;
    }
    const double ms = static_cast<double>(span_ns) / 1e6;
    if (counts_.intervals == 0) shift_ms_ = ms;
    ++counts_.intervals;
    sum_ms_ += ms - shift_ms_;
    square_sum_ms_ += (ms - shift_ms_) * (ms - shift_ms_);
    counts_.interval_max_ms = std::max(counts_.interval_max_ms, ms);
  }
  have_previous_ = true;
  previous_msc_ = msc;
  previous_ust_ns_ = ust_ns;
}

void ServerVblankCounter::Restart() {
  *this = ServerVblankCounter();
}

void ServerVblankCounter::StartAfter(uint64_t ns) {
  ignore_until_ns_ = ns;
  // Counts so far are kept; otherwise the idle time would be measured as an interval.
  have_previous_ = false;
}

ServerVblankCounts ServerVblankCounter::Read() const {
  ServerVblankCounts c = counts_;
  if (c.intervals == 0) return c;
  const double n = static_cast<double>(c.intervals);
  c.interval_mean_ms = shift_ms_ + sum_ms_ / n;
  if (c.intervals > 1) {
    // Intervals 16, 17, 18 give sums 3 and 5 about 16: 5 - 9/3 = 2, deviation 1. Rounding can go
    // below zero, hence the clamp.
    const double squares = square_sum_ms_ - sum_ms_ * sum_ms_ / n;
    c.interval_sd_ms = std::sqrt(std::max(0.0, squares / (n - 1)));
  }
  return c;
}

}  // namespace dualtask::timing
