#include "platform/display/present_timeline.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/display/drm_display.h"

namespace dualtask::display {

namespace {

// Reports needed before the measured period replaces the nominal one: a timer-driven vblank (Xvfb)
// jitters by milliseconds, and a line through a few dozen reports settles that.
constexpr std::size_t kEnoughToMeasure = 8;

std::string Milliseconds(uint64_t ns) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f ms", static_cast<double>(ns) / 1e6);
  return text;
}

std::string Hz(uint64_t period_ns) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f Hz",
                period_ns > 0 ? 1e9 / static_cast<double>(period_ns) : 0.0);
  return text;
}

}  // namespace

PresentTimeline::PresentTimeline(uint64_t nominal_period_ns, uint32_t lines,
                                 uint32_t watchdog_frames)
    : nominal_period_ns_(nominal_period_ns > 0 ? nominal_period_ns : 16'666'667),
      period_ns_(nominal_period_ns_),
      lines_(lines > 0 ? lines : 1),
      watchdog_frames_(watchdog_frames > 0 ? watchdog_frames : 1),
      numbering_(nominal_period_ns_, 64) {}

void PresentTimeline::Measure(uint64_t msc, uint64_t ust_ns) {
  if (measured_ > 0) {
    const std::size_t last = (next_ + kMeasured - 1) % kMeasured;
    const bool forward = msc > msc_[last] && ust_ns > ust_[last];
    // A series that broke (a counter reset, a server that slowed its vblank while the monitor
    // was off) starts a new measurement rather than bending the line.
    bool steady = forward;
    if (forward) {
      const long double each = static_cast<long double>(ust_ns - ust_[last]) /
                               static_cast<long double>(msc - msc_[last]);
      steady = each > 0.5L * period_ns_ && each < 1.5L * period_ns_;
    }
    if (!steady) {
      measured_ = 0;
      next_ = 0;
    }
  }
  msc_[next_] = msc;
  ust_[next_] = ust_ns;
  next_ = (next_ + 1) % kMeasured;
  if (measured_ < kMeasured) ++measured_;
  if (measured_ < kEnoughToMeasure) return;

  // Least squares of time over frame counter, relative to the oldest held report.
  const std::size_t oldest = (next_ + kMeasured - measured_) % kMeasured;
  long double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (std::size_t k = 0; k < measured_; ++k) {
    const std::size_t i = (oldest + k) % kMeasured;
    const long double x = static_cast<long double>(msc_[i] - msc_[oldest]);
    const long double y = static_cast<long double>(ust_[i] - ust_[oldest]);
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  const long double n = static_cast<long double>(measured_);
  const long double denominator = n * sxx - sx * sx;
  if (denominator <= 0) return;
  const long double slope = (n * sxy - sx * sy) / denominator;
  // A measurement far from the mode's rate is a fault of the reports, not a new monitor.
  if (slope > 0.5L * nominal_period_ns_ && slope < 2.0L * nominal_period_ns_) {
    period_ns_ = static_cast<uint64_t>(slope + 0.5L);
  }
}

void PresentTimeline::Reported(uint64_t msc, uint64_t ust_ns) {
  if (!started_) {
    started_ = true;
    numbering_.Start(msc, ust_ns);
    latest_msc_ = msc;
    latest_ust_ns_ = ust_ns;
    frame_start_ns_ = ust_ns;
    Measure(msc, ust_ns);
    return;
  }
  // Reports can arrive out of order with the polling thread's own extrapolation, and a late one
  // for an older frame never takes the frame back.
  if (ust_ns <= latest_ust_ns_) return;
  if (without_vblank_) {
    without_vblank_ = false;
    const uint64_t length = ust_ns > without_since_ns_ ? ust_ns - without_since_ns_ : 0;
    without_total_ns_ += length;
    without_all_ns_ += ust_ns > without_all_since_ns_ ? ust_ns - without_all_since_ns_ : 0;
    if (stretches_ <= kNotedStretches && notes_held_ < kNotes) {
      notes_[notes_held_++] = Note{false, ust_ns, length, period_ns_};
    }
    // What was measured before the stretch may not hold after it.
    measured_ = 0;
    next_ = 0;
  }
  Measure(msc, ust_ns);
  latest_msc_ = msc;
  latest_ust_ns_ = ust_ns;
  numbering_.Reported(msc, ust_ns);
  // The report is of the frame the polling thread reads in (or a newer one) unless it lies half a
  // period or more before that frame's extrapolated start: then it only confirms the count.
  if (ust_ns + period_ns_ / 2 > frame_start_ns_) frame_start_ns_ = ust_ns;
}

uint32_t PresentTimeline::LineAt(uint64_t now_ns) {
  const uint64_t span = watchdog_frames_ * period_ns_;
  // Nobody read yet, or not for longer than the watchdog waits (the timer was off before or
  // between runs): reports that were not read meanwhile were not missing; the watch starts now.
  if (read_ns_ == 0 || now_ns > read_ns_ + span) watch_from_ns_ = now_ns;
  read_ns_ = now_ns;
  if (!started_) return 0;
  if (!without_vblank_ && now_ns > std::max(latest_ust_ns_, watch_from_ns_) + span) {
    without_vblank_ = true;
    // The first refresh that went unreported while somebody read.
    without_since_ns_ = std::max(latest_ust_ns_ + period_ns_, watch_from_ns_);
    without_all_since_ns_ = without_since_ns_;
    ++stretches_;
    if (stretches_ <= kNotedStretches && notes_held_ < kNotes) {
      notes_[notes_held_++] = Note{true, without_since_ns_,
                                   now_ns - std::max(latest_ust_ns_, watch_from_ns_), period_ns_};
    }
  }
  if (now_ns >= frame_start_ns_ + period_ns_) {
    frame_start_ns_ += (now_ns - frame_start_ns_) / period_ns_ * period_ns_;
    numbering_.Predicted(frame_start_ns_);
  }
  return DrmLineAt(now_ns, frame_start_ns_, period_ns_, lines_);
}

timing::FrameTiming PresentTimeline::Frame() const {
  return timing::FrameTiming{frame_start_ns_,    period_ns_, lines_,
                             numbering_.index(), true,       read_ns_};
}

void PresentTimeline::SetNominalPeriod(uint64_t nominal_period_ns) {
  if (nominal_period_ns == 0 || nominal_period_ns == nominal_period_ns_) return;
  nominal_period_ns_ = nominal_period_ns;
  period_ns_ = nominal_period_ns;
  numbering_.SetPeriod(nominal_period_ns);
  measured_ = 0;
  next_ = 0;
}

void PresentTimeline::SetSource(std::string source, std::string causes) {
  source_ = std::move(source);
  causes_ = std::move(causes);
}

uint64_t PresentTimeline::WithoutVblankNs(uint64_t now_ns) const {
  uint64_t total = without_total_ns_;
  if (without_vblank_ && now_ns > without_since_ns_) total += now_ns - without_since_ns_;
  return total;
}

uint64_t PresentTimeline::WithoutVblankInAllNs(uint64_t now_ns) const {
  uint64_t total = without_all_ns_;
  if (without_vblank_ && now_ns > without_all_since_ns_) total += now_ns - without_all_since_ns_;
  return total;
}

void PresentTimeline::RestartWithoutVblank(uint64_t now_ns) {
  without_total_ns_ = 0;
  if (without_vblank_) without_since_ns_ = now_ns;
}

std::vector<std::string> PresentTimeline::TakeNotes() {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < notes_held_; ++i) {
    const Note& note = notes_[i];
    if (note.stopped) {
      lines.push_back("Display: no vblank from " + source_ + " for " +
                      Milliseconds(note.length_ns) + " (" + causes_ +
                      "); refreshes go on from the clock at the last measured " +
                      Hz(note.period_ns) + ", not locked to the monitor");
    } else {
      lines.push_back("Display: vblank from " + source_ + " back after " +
                      Milliseconds(note.length_ns) + " without");
    }
  }
  if (stretches_ > kNotedStretches) {
    lines.push_back("Display: " + std::to_string(stretches_ - kNotedStretches) +
                    " more stretches without vblank from " + source_);
  }
  notes_held_ = 0;
  stretches_ = 0;
  return lines;
}

}  // namespace dualtask::display
