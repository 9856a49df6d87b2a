/*
 * Keeps running counts of a run's refreshes and updates and turns a snapshot of them into the
 * run's closing sentence. Boundary, Refresh, CaughtUp and Update feed relaxed atomics, and Read
 * copies those into a TimingSummary for FormatTimingSummary. The last frame start and last update
 * time are plain fields, used to measure the next interval. Reset clears both kinds of state.
 */
#include "timing/timing_summary.h"

#include <cmath>
#include <cstdio>

namespace dualtask::timing {

std::string FormatServerVblanks(const ServerVblankCounts& c) {
  char text[200];
  std::snprintf(
      text, sizeof text,
      "the display server reported %llu vblanks, its counter jumped %llu times (%llu "
      "refreshes it skipped or did not report, over %.1f ms)",
      static_cast<unsigned long long>(c.reports), static_cast<unsigned long long>(c.jumps),
      static_cast<unsigned long long>(c.unreported), static_cast<double>(c.jump_ns) / 1e6);
  return text;
}

std::string FormatTimingSummary(const TimingSummary& s, double run_seconds,
                                double nominal_seconds) {
  char text[400];
  std::snprintf(
      text, sizeof text,
      "Timing: %s%s, %llu refreshes seen, %llu missed refresh boundaries, %llu caught up "
      "(largest lateness %.1f ms), %llu late updates of %llu, largest gap between updates "
      "%.1f ms, run %.3f s by the clock for %.0f s nominal",
      s.backend.empty() ? "simulated" : s.backend.c_str(),
      s.locked ? " (locked to the monitor)" : " (not locked to the monitor)",
      static_cast<unsigned long long>(s.refreshes), static_cast<unsigned long long>(s.missed),
      static_cast<unsigned long long>(s.caught_up), s.largest_lateness_s * 1000.0,
      static_cast<unsigned long long>(s.late_updates), static_cast<unsigned long long>(s.updates),
      s.largest_update_gap_s * 1000.0, run_seconds, nominal_seconds);
  std::string line = text;
  // Appended to the string, not formatted into the buffer, so the server's part takes none of the
  // 400 characters.
  if (s.server_vblanks) line += "; " + FormatServerVblanks(*s.server_vblanks);
  return line;
}

// Reset also zeroes the frame start, so it is saved and put back. Left at 0, the next Boundary
// would count the frames since the start mark as missed.
void TimingSummaryCounter::RestartCounts() {
  const Extended frame_start = last_frame_start_s_;
  Reset();
  last_frame_start_s_ = frame_start;
}

void TimingSummaryCounter::Reset() {
  refreshes_.store(0, std::memory_order_relaxed);
  missed_.store(0, std::memory_order_relaxed);
  updates_.store(0, std::memory_order_relaxed);
  late_updates_.store(0, std::memory_order_relaxed);
  largest_gap_s_.store(0, std::memory_order_relaxed);
  caught_up_.store(0, std::memory_order_relaxed);
  largest_lateness_s_.store(0, std::memory_order_relaxed);
  last_frame_start_s_ = 0;
  // Below zero means no update yet, so the first Update records no gap.
  last_update_s_ = -1;
}

void TimingSummaryCounter::Boundary(Extended seconds, uint32_t video_frequency,
                                    double frame_fraction) {
  Extended frame_start = seconds;
  if (video_frequency > 0) {
    // Steps back from the reading to the start of its frame, so a reading late in a frame does not
    // look like a longer interval.
    frame_start -= static_cast<Extended>(frame_fraction) / video_frequency;
    // Rounds to whole frames, which absorbs small jitter. At 60 Hz with the last frame at 1.000 s,
    // a reading at 1.0583 s and fraction 0.5 starts its frame at 1.050 s: 0.050 * 60 = 3 frames,
    // so 2 were missed.
    const long long frames =
        std::llround(static_cast<double>((frame_start - last_frame_start_s_) * video_frequency));
    if (frames > 1) missed_.fetch_add(static_cast<uint64_t>(frames - 1), std::memory_order_relaxed);
  }
  last_frame_start_s_ = frame_start;
  Increment(refreshes_);
}

void TimingSummaryCounter::Refresh() {
  Increment(refreshes_);
}

void TimingSummaryCounter::CaughtUp(double lateness_s) {
  caught_up_.fetch_add(1, std::memory_order_relaxed);
  // A separate load and store can keep the maximum because the counts have one writer at a time.
  if (lateness_s > largest_lateness_s_.load(std::memory_order_relaxed)) {
    largest_lateness_s_.store(lateness_s, std::memory_order_relaxed);
  }
}

void TimingSummaryCounter::Update(double now, int32_t periods_left) {
  if (last_update_s_ >= 0 &&
      now - last_update_s_ > largest_gap_s_.load(std::memory_order_relaxed)) {
    largest_gap_s_.store(now - last_update_s_, std::memory_order_relaxed);
  }
  last_update_s_ = now;
  Increment(updates_);
  // Zero periods left is still on time; -1 is the first value that counts as late.
  if (periods_left < 0) late_updates_.fetch_add(1, std::memory_order_relaxed);
}

// The loads are separate, so a read during counting can mix figures from neighbouring moments. The
// backend, the lock flag and the server's vblanks keep their defaults here.
TimingSummary TimingSummaryCounter::Read() const {
  TimingSummary s;
  s.refreshes = refreshes_.load(std::memory_order_relaxed);
  s.missed = missed_.load(std::memory_order_relaxed);
  s.updates = updates_.load(std::memory_order_relaxed);
  s.late_updates = late_updates_.load(std::memory_order_relaxed);
  s.largest_update_gap_s = largest_gap_s_.load(std::memory_order_relaxed);
  s.caught_up = caught_up_.load(std::memory_order_relaxed);
  s.largest_lateness_s = largest_lateness_s_.load(std::memory_order_relaxed);
  return s;
}

}  // namespace dualtask::timing
