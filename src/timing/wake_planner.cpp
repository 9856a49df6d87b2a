#include "timing/wake_planner.h"

#include <algorithm>

namespace dualtask::timing {

uint64_t NextReadingNs(const FrameTiming& frame, uint32_t latest_line, bool update_waits_for_line,
                       uint32_t minimum_line) {
  const uint64_t next_frame = frame.start_ns + frame.period_ns;
  if (update_waits_for_line && latest_line < minimum_line && minimum_line < frame.lines) {
    // The first instant the beam is on the line, rounded up so that the reading there sees it.
    const unsigned __int128 offset =
        (static_cast<unsigned __int128>(minimum_line) * frame.period_ns + frame.lines - 1) /
        frame.lines;
    const uint64_t at_line = frame.start_ns + static_cast<uint64_t>(offset);
    if (at_line < next_frame) return at_line;
  }
  return next_frame;
}

uint64_t WakeMargin::WakeAt(uint64_t due_ns, uint64_t period_ns) const {
  const uint64_t margin = std::min(margin_ns_, std::max(period_ns / 4, kMinimumNs));
  return due_ns > margin ? due_ns - margin : 0;
}

void WakeMargin::Record(int64_t lateness_ns) {
  const uint64_t late = lateness_ns > 0 ? static_cast<uint64_t>(lateness_ns) : 0;
  worst_ns_ = std::max(worst_ns_, late);
  peak_ns_ = std::max(late, peak_ns_ - peak_ns_ / 32);
  margin_ns_ = std::max(peak_ns_ + kGuardNs, kMinimumNs);
}

}  // namespace dualtask::timing
