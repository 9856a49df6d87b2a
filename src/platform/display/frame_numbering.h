#pragma once

// Numbers a display's frames for the polling thread (FrameTiming::index) from the counter its
// driver keeps: DRM's vblank sequence, or the MSC of the X Present extension. The counter is
// checked against the frames' times, so a counter that jumps (reset when the monitor was switched
// off and on, the 32-bit count of the older vblank call wrapping, a driver fault) gives way to the
// count the times tell, and the number never goes back.
//
// A back end calls Start once with the first frame it knows, then Reported for every frame the
// driver tells it of (its counter value and start), and Predicted when it extrapolates a frame
// start itself before the driver has told it.

#include <cstdint>

namespace dualtask::display {

class FrameNumbering {
 public:
  // `period_ns`: the frame's length from the mode; `counter_bits`: 64, or 32 for a counter that
  // wraps there.
  explicit FrameNumbering(uint64_t period_ns, unsigned counter_bits = 64);

  void Start(uint64_t counter, uint64_t start_ns);
  // The driver's frame `counter` began at `start_ns`. Returns its number.
  uint64_t Reported(uint64_t counter, uint64_t start_ns);
  // The back end's own prediction: a frame began at `start_ns`. Returns its number.
  uint64_t Predicted(uint64_t start_ns);

  uint64_t index() const { return index_; }
  // The mode changed: frames are counted by times at the new length from now on.
  void SetPeriod(uint64_t period_ns) { period_ns_ = period_ns > 0 ? period_ns : 1; }

 private:
  // Whole frames from `from_ns` to `to_ns` (rounded).
  int64_t FramesBetween(uint64_t from_ns, uint64_t to_ns) const;
  void MoveTo(uint64_t index, uint64_t start_ns);

  uint64_t period_ns_;
  uint64_t counter_mask_;
  // The latest frame the driver reported, as its counter and our number.
  uint64_t reported_counter_ = 0;
  uint64_t reported_index_ = 0;
  uint64_t reported_start_ns_ = 0;
  // The latest frame known, reported or predicted.
  uint64_t index_ = 0;
  uint64_t start_ns_ = 0;
};

}  // namespace dualtask::display
