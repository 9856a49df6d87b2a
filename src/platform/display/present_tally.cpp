/*
 * Sums up presented frames for the run's report. Add sorts each frame into counters and keeps its
 * latency; the two line builders turn these into text and change nothing, so they can be called at
 * any point.
 */
#include "platform/display/present_tally.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace dualtask::display {

void PresentTally::Add(const PresentedFrame& frame) {
  if (frame.mode == PresentMode::kSkip) {
    ++skipped_;
    return;
  }
  ++presented_;
  // Exactly one of the three counters rises per shown frame, so together they equal presented_.
  // CompletionLine relies on that.
  ++(frame.mode == PresentMode::kFlip             ? flips_
     : frame.mode == PresentMode::kSuboptimalCopy ? suboptimal_copies_
                                                  : copies_);
  const uint64_t late = frame.RefreshesLate();
  if (late > 0) {
    ++late_;
    most_late_ = std::max(most_late_, late);
  }
  // A completion stamped before its request counts as 0, since the unsigned difference would wrap
  // to a huge value.
  latencies_ns_.push_back(frame.ust_ns > frame.requested_ns ? frame.ust_ns - frame.requested_ns
                                                            : 0);
}

double PresentTally::LatencyMedianNs() const {
  if (latencies_ns_.empty()) return 0;
  // Sorts a copy, so the method stays const. For 4, 6, 8 and 20 the median is (6 + 8) / 2 = 7.
  std::vector<uint64_t> sorted = latencies_ns_;
  std::sort(sorted.begin(), sorted.end());
  const std::size_t n = sorted.size();
  return n % 2 == 1 ? static_cast<double>(sorted[n / 2])
                    : (static_cast<double>(sorted[n / 2 - 1]) + sorted[n / 2]) / 2.0;
}

double PresentTally::LatencyMaxNs() const {
  if (latencies_ns_.empty()) return 0;
  return static_cast<double>(*std::max_element(latencies_ns_.begin(), latencies_ns_.end()));
}

std::string PresentTally::Line() const {
  // Skipped frames alone still give a line, with both latencies at 0.0 ms.
  if (presented_ == 0 && skipped_ == 0) return {};
  char text[256];
  std::snprintf(text, sizeof text,
                "Presented: %llu frames, %llu late (up to %llu refreshes), %llu skipped; request "
                "to completion median %.1f ms, max %.1f ms",
                static_cast<unsigned long long>(presented_), static_cast<unsigned long long>(late_),
                static_cast<unsigned long long>(most_late_),
                static_cast<unsigned long long>(skipped_), LatencyMedianNs() / 1e6,
                LatencyMaxNs() / 1e6);
  return text;
}

std::string PresentTally::CompletionLine() const {
  if (presented_ == 0) return {};
  const std::pair<const char*, uint64_t> ways[] = {
      {"Flip", flips_}, {"Copy", copies_}, {"Suboptimal copy", suboptimal_copies_}};
  std::string line = "Compositing: the presented frames complete as ";
  bool first = true;
  for (const auto& [name, count] : ways) {
    if (count == 0) continue;
    // One way holding all frames means the others are 0, so nothing has been appended to the line
    // yet.
    if (count == presented_) return line + name;
    if (!first) line += ", ";
    line += std::string(name) + " (" + std::to_string(count) + (first ? " frames)" : ")");
    first = false;
  }
  return line;
}

}  // namespace dualtask::display
