#include "platform/display/clock_display.h"

#include <cmath>

namespace dualtask::display {

ClockDisplay::ClockDisplay(double hz, uint32_t lines, std::string description, NowFn now)
    : hz_(hz > 0 ? hz : 60.0),
      lines_(lines > 0 ? lines : 1),
      description_(std::move(description)),
      now_(now),
      origin_ns_(now()),
      period_ns_(1e9L / static_cast<long double>(hz_)),
      frame_start_ns_(origin_ns_),
      next_frame_ns_(origin_ns_ + static_cast<uint64_t>(std::llround(period_ns_))),
      read_ns_(origin_ns_) {}

uint32_t ClockDisplay::MonitorFrequency() {
  return static_cast<uint32_t>(std::lround(hz_));
}

uint32_t ClockDisplay::ScanLine() {
  const uint64_t now = now_();
  read_ns_ = now;
  if (now >= next_frame_ns_) {
    // Frame starts are rounded from the origin, not accumulated, so the model never drifts; the
    // division may land one frame off at a start, which the rounded starts correct.
    frame_ = static_cast<uint64_t>(static_cast<long double>(now - origin_ns_) / period_ns_);
    auto start_of = [this](uint64_t frame) {
      return origin_ns_ + static_cast<uint64_t>(std::llround(frame * period_ns_));
    };
    if (frame_ > 0 && start_of(frame_) > now) --frame_;
    if (start_of(frame_ + 1) <= now) ++frame_;
    frame_start_ns_ = start_of(frame_);
    next_frame_ns_ = start_of(frame_ + 1);
  }
  const long double within = static_cast<long double>(now - frame_start_ns_);
  const auto line = static_cast<uint32_t>(within * lines_ / period_ns_);
  return line < lines_ ? line : lines_ - 1;
}

}  // namespace dualtask::display
