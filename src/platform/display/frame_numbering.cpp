/*
 * Turns a driver's vblank counter and frame start times into a frame number that does not decrease
 * after Start. Two positions are kept: the last frame the driver reported, from which the next
 * report is measured, and the latest frame known, which predictions can push ahead of it.
 */
#include "platform/display/frame_numbering.h"

#include <algorithm>
#include <cmath>

namespace dualtask::display {

// A zero period becomes 1 to keep the division defined, and 64 bits get their own case because
// shifting by the full width is undefined.
FrameNumbering::FrameNumbering(uint64_t period_ns, unsigned counter_bits)
    : period_ns_(period_ns > 0 ? period_ns : 1),
      counter_mask_(counter_bits >= 64 ? ~0ULL : (1ULL << counter_bits) - 1) {}

void FrameNumbering::Start(uint64_t counter, uint64_t start_ns) {
  reported_counter_ = counter & counter_mask_;
  reported_index_ = 0;
  reported_start_ns_ = start_ns;
  index_ = 0;
  start_ns_ = start_ns;
}

int64_t FrameNumbering::FramesBetween(uint64_t from_ns, uint64_t to_ns) const {
  const long double span = static_cast<long double>(to_ns) - static_cast<long double>(from_ns);
  return static_cast<int64_t>(std::llround(span / static_cast<long double>(period_ns_)));
}

void FrameNumbering::MoveTo(uint64_t index, uint64_t start_ns) {
  // Never back: a frame already numbered keeps its number.
  if (index < index_) return;
  index_ = index;
  start_ns_ = start_ns;
}

uint64_t FrameNumbering::Reported(uint64_t counter, uint64_t start_ns) {
  counter &= counter_mask_;
  // The masked difference survives a wrap: with 32 bits, going from 0xFFFFFFFF to 1 gives 2.
  const uint64_t by_counter = (counter - reported_counter_) & counter_mask_;
  const int64_t by_time = FramesBetween(reported_start_ns_, start_ns);
  // The counter is the driver's own account and wins when the times agree with it to a frame;
  // otherwise the times tell how many frames passed.
  const bool agree = by_time >= 0 && (by_counter > static_cast<uint64_t>(by_time)
                                          ? by_counter - static_cast<uint64_t>(by_time)
                                          : static_cast<uint64_t>(by_time) - by_counter) <= 1;
  const uint64_t frames = agree ? by_counter : static_cast<uint64_t>(std::max<int64_t>(by_time, 0));
  reported_counter_ = counter;
  reported_index_ += frames;
  reported_start_ns_ = start_ns;
  if (reported_index_ < index_ && !agree) reported_index_ = index_;
  MoveTo(reported_index_, start_ns);
  return index_;
}

uint64_t FrameNumbering::Predicted(uint64_t start_ns) {
  const int64_t frames = FramesBetween(start_ns_, start_ns);
  // With a 16 ms period, a start 7 ms after the latest rounds to no new frame, one 9 ms after to
  // one.
  if (frames > 0) MoveTo(index_ + static_cast<uint64_t>(frames), start_ns);
  return index_;
}

}  // namespace dualtask::display
