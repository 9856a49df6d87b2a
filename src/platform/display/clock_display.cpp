#include "platform/display/clock_display.h"

#include <cmath>

namespace dualtask::timing {

ClockDisplay::ClockDisplay(double hz, uint32_t lines, std::string description, NowFn now)
    : hz_(hz > 0 ? hz : 60.0),
      lines_(lines > 0 ? lines : 1),
      description_(std::move(description)),
      now_(now),
      origin_ns_(now()),
      period_ns_(1e9L / static_cast<long double>(hz_)),
      frame_start_ns_(origin_ns_),
      next_frame_ns_(origin_ns_ + static_cast<uint64_t>(std::llround(period_ns_))) {}

uint32_t ClockDisplay::MonitorFrequency() { return static_cast<uint32_t>(std::lround(hz_)); }

uint32_t ClockDisplay::ScanLine() {
  const uint64_t now = now_();
  if (now >= next_frame_ns_) {
    // Frame starts are computed from the origin, not accumulated, so rounding never drifts.
    frame_ = static_cast<uint64_t>(static_cast<long double>(now - origin_ns_) / period_ns_);
    frame_start_ns_ = origin_ns_ + static_cast<uint64_t>(std::llround(frame_ * period_ns_));
    if (frame_start_ns_ > now) {
      --frame_;
      frame_start_ns_ = origin_ns_ + static_cast<uint64_t>(std::llround(frame_ * period_ns_));
    }
    next_frame_ns_ = origin_ns_ + static_cast<uint64_t>(std::llround((frame_ + 1) * period_ns_));
  }
  const long double within = static_cast<long double>(now - frame_start_ns_);
  const auto line = static_cast<uint32_t>(within * lines_ / period_ns_);
  return line < lines_ ? line : lines_ - 1;
}

}  // namespace dualtask::timing
