#include "timing/wake_planner.h"

#include <algorithm>

namespace dualtask::timing {

namespace {

// The first instant the beam is on `line` of `frame`, rounded up so that a reading then sees it.
uint64_t TimeOfLine(const FrameTiming& frame, uint32_t line) {
  const unsigned __int128 offset =
      (static_cast<unsigned __int128>(line) * frame.period_ns + frame.lines - 1) / frame.lines;
  return frame.start_ns + static_cast<uint64_t>(offset);
}

}  // namespace

NextReading NextReadingNs(const FrameTiming& frame, uint32_t latest_line,
                          bool update_waits_for_line, uint32_t minimum_line) {
  NextReading next{frame.start_ns + frame.period_ns, true};
  const uint32_t sentinel = frame.lines / 2;
  // A back end that numbers its frames needs no reading in every frame: a boundary that passes
  // unread is still counted, and delivered late rather than lost.
  if (!frame.indexed && latest_line < sentinel) next = {TimeOfLine(frame, sentinel), false};
  if (update_waits_for_line && latest_line < minimum_line && minimum_line < frame.lines) {
    const uint64_t at_line = TimeOfLine(frame, minimum_line);
    // At or before the sentinel, the update line's reading serves as the frame's late reading.
    if (at_line <= next.due_ns) next = {at_line, true};
  }
  return next;
}

uint64_t WakeMargin::WakeAt(uint64_t due_ns, uint64_t period_ns) const {
  const uint64_t margin = std::min(margin_ns_, std::max(period_ns / 4, kMinimumNs));
  return due_ns > margin ? due_ns - margin : 0;
}

void WakeMargin::Record(int64_t lateness_ns) {
  const uint64_t late = lateness_ns > 0 ? static_cast<uint64_t>(lateness_ns) : 0;
  worst_ns_ = std::max(worst_ns_, late);
  peak_ns_ = std::max(late, peak_ns_ - peak_ns_ / 32);
  margin_ns_ = std::clamp(peak_ns_ + kGuardNs, kMinimumNs, kMaximumNs);
}

}  // namespace dualtask::timing
