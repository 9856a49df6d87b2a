#pragma once

// When the polling thread may sleep. Between two readings that matter (the first reading of a new
// frame, and the first reading at or below the update line while an update waits for it) the beam
// only climbs, so the thread sleeps until shortly before the next one and polls from there. The
// margin before that moment follows the wake-up lateness the thread measures, so a machine that
// wakes its threads late makes it wake earlier.

#include <cstdint>

#include "timing/timer_platform.h"

namespace dualtask::timing {

// The monotonic time of the next reading that matters after one of `latest_line` in `frame`: the
// next frame's start or, when `update_waits_for_line` (an update is due and was held back by the
// line), the moment the beam reaches `minimum_line` in this frame, if it still will.
uint64_t NextReadingNs(const FrameTiming& frame, uint32_t latest_line, bool update_waits_for_line,
                       uint32_t minimum_line);

class WakeMargin {
 public:
  static constexpr uint64_t kInitialNs = 1'000'000;
  static constexpr uint64_t kMinimumNs = 100'000;
  // Above the worst lateness seen: wake-ups vary, and one that comes after the moment costs a
  // late reading.
  static constexpr uint64_t kGuardNs = 60'000;

  uint64_t margin_ns() const { return margin_ns_; }
  // The time to sleep until for a reading due at `due_ns`; `period_ns` bounds the margin to a
  // quarter of a frame, so the thread always sleeps for most of it.
  uint64_t WakeAt(uint64_t due_ns, uint64_t period_ns) const;
  // How late a wake-up came against the time asked for (negative: early).
  void Record(int64_t lateness_ns);
  uint64_t worst_lateness_ns() const { return worst_ns_; }

 private:
  // A peak that decays by 1/32 per wake-up: one bad wake-up widens the margin at once, and it
  // narrows again over a second or so of good ones.
  uint64_t peak_ns_ = kInitialNs;
  uint64_t margin_ns_ = kInitialNs + kGuardNs;
  uint64_t worst_ns_ = 0;
};

}  // namespace dualtask::timing
