#pragma once

// When the polling thread may sleep. Between two readings that matter (the first reading of a new
// frame, the first reading at or below the update line while an update waits for it, and one
// reading half-way down each frame) the beam only climbs, so the thread sleeps until shortly
// before the next one and polls from there. The margin before that moment follows the wake-up
// lateness the thread measures, so a machine that wakes its threads late makes it wake earlier.

#include <cstdint>

#include "timing/timer_platform.h"

namespace dualtask::timing {

struct NextReading {
  uint64_t due_ns = 0;
  // The reading should come as soon after `due_ns` as possible: wake early by the margin and poll.
  // False for the frame's sentinel reading, which only has to come after `due_ns`.
  bool punctual = true;
};

// The next reading that matters after one of `latest_line` in `frame`, the earliest of:
// - the update line, when `update_waits_for_line` (an update is due and was held back by the
//   line) and the beam will still reach `minimum_line` in this frame;
// - the sentinel line, half-way down the frame: a boundary shows only as a drop from one reading
//   to the next, so every frame needs a reading in its lower half, and that reading must itself
//   come before the frame ends. From the middle, either reading may come nearly half a frame late
//   (machines here wake sleeping threads up to 3 ms late when idle) and the line still falls by
//   more than 100;
// - the next frame's start.
NextReading NextReadingNs(const FrameTiming& frame, uint32_t latest_line,
                          bool update_waits_for_line, uint32_t minimum_line);

class WakeMargin {
 public:
  static constexpr uint64_t kInitialNs = 300'000;
  static constexpr uint64_t kMinimumNs = 100'000;
  // Polling from earlier than this costs more processor time than the readings it makes punctual
  // are worth: a machine that wakes threads later than this gets late readings instead.
  static constexpr uint64_t kMaximumNs = 300'000;
  // Above the worst lateness seen: wake-ups vary, and one that comes after the moment costs a
  // late reading.
  static constexpr uint64_t kGuardNs = 60'000;

  uint64_t margin_ns() const { return margin_ns_; }
  // The time to sleep until for a reading due at `due_ns`; the margin is at most kMaximumNs and a
  // quarter of `period_ns` (a frame), so the thread always sleeps for most of a frame.
  uint64_t WakeAt(uint64_t due_ns, uint64_t period_ns) const;
  // How late a wake-up came against the time asked for (negative: early).
  void Record(int64_t lateness_ns);
  uint64_t worst_lateness_ns() const { return worst_ns_; }

 private:
  // A peak that decays by 1/32 per wake-up: one bad wake-up widens the margin at once, and it
  // narrows again over a second or so of good ones.
  uint64_t peak_ns_ = kInitialNs;
  uint64_t margin_ns_ = kInitialNs;
  uint64_t worst_ns_ = 0;
};

}  // namespace dualtask::timing
