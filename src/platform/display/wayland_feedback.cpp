#include "platform/display/wayland_feedback.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace dualtask::display {

namespace {

// Reads of the two clocks whose pairs are tighter than this are taken as simultaneous.
constexpr int kPairReads = 8;
constexpr uint64_t kRemeasureNs = 250'000'000;

uint64_t Read(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000ULL + static_cast<uint64_t>(now.tv_nsec);
}

// The presentation clock between two reads of the monotonic clock, from the tightest of a few.
void ReadSystemPair(uint32_t clock_id, uint64_t& clock_ns, uint64_t& monotonic_ns) {
  uint64_t best_width = ~0ULL;
  for (int i = 0; i < kPairReads; ++i) {
    const uint64_t before = Read(CLOCK_MONOTONIC);
    const uint64_t clock = Read(static_cast<clockid_t>(clock_id));
    const uint64_t after = Read(CLOCK_MONOTONIC);
    if (after - before < best_width) {
      best_width = after - before;
      clock_ns = clock;
      monotonic_ns = before + (after - before) / 2;
    }
  }
}

std::string Hz(uint64_t period_ns) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f Hz",
                period_ns > 0 ? 1e9 / static_cast<double>(period_ns) : 0.0);
  return text;
}

std::string Milliseconds(uint64_t ns) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f ms", static_cast<double>(ns) / 1e6);
  return text;
}

std::string Seconds(uint64_t ns) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(ns) / 1e9);
  return text;
}

// The output's period is taken as changed when the compositor's refresh moves by more than this:
// a compositor may round its mode's rate differently from one frame to the next.
constexpr double kRefreshChange = 0.005;

// Intervals seen before the shortest of them stands for the compositor's pace.
constexpr std::size_t kEnoughIntervals = 8;

}  // namespace

PresentationClock::PresentationClock(uint32_t clock_id, PairReader reader)
    : clock_id_(clock_id), reader_(reader != nullptr ? reader : ReadSystemPair) {}

std::string PresentationClock::Name() const {
  switch (clock_id_) {
    case CLOCK_REALTIME:
      return "CLOCK_REALTIME";
    case CLOCK_MONOTONIC:
      return "CLOCK_MONOTONIC";
    case CLOCK_MONOTONIC_RAW:
      return "CLOCK_MONOTONIC_RAW";
    case CLOCK_BOOTTIME:
      return "CLOCK_BOOTTIME";
    default:
      return "clock " + std::to_string(clock_id_);
  }
}

uint64_t PresentationClock::ToMonotonic(uint64_t clock_ns, uint64_t now_ns) {
  if (clock_id_ == CLOCK_MONOTONIC) return clock_ns;
  if (!measured_ || now_ns >= measured_at_ns_ + kRemeasureNs) {
    uint64_t clock = 0;
    uint64_t monotonic = 0;
    reader_(clock_id_, clock, monotonic);
    measured_ = true;
    measured_at_ns_ = monotonic;
    offset_ns_ = static_cast<int64_t>(monotonic) - static_cast<int64_t>(clock);
  }
  const int64_t converted = static_cast<int64_t>(clock_ns) + offset_ns_;
  return converted > 0 ? static_cast<uint64_t>(converted) : 0;
}

WaylandFeedbackTimeline::WaylandFeedbackTimeline(uint64_t nominal_period_ns, uint32_t lines,
                                                 uint32_t watchdog_frames)
    : timeline_(nominal_period_ns, lines, watchdog_frames) {
  timeline_.SetSource("the Wayland compositor", "surface hidden, output off or compositor stalled");
}

void WaylandFeedbackTimeline::Presented(uint64_t monotonic_ns, uint32_t refresh_ns, uint64_t seq,
                                        uint32_t flags) {
  ++counts_.presented;
  const bool hardware = HardwareTimed(flags);
  if (!hardware) ++counts_.without_hardware;
  if (started_ && monotonic_ns <= latest_ns_) return;  // an older frame's late word

  if (refresh_ns > 0 && refresh_ns != refresh_ns_) {
    const bool changed =
        refresh_ns_ == 0 || std::fabs(static_cast<double>(refresh_ns) - refresh_ns_) >
                                kRefreshChange * static_cast<double>(refresh_ns_);
    if (changed) {
      if (started_ && refresh_changes_held_ < kChanges) {
        refresh_changes_[refresh_changes_held_++] = {monotonic_ns, refresh_ns_, refresh_ns};
      }
      timeline_.SetNominalPeriod(refresh_ns);
      refresh_ns_ = refresh_ns;
      paced_ns_ = 0;
    }
  }
  if (started_ && hardware != hardware_) {
    if (flag_changes_held_ < kChanges) {
      flag_changes_[flag_changes_held_++] = {monotonic_ns, latest_flags_, flags};
    } else {
      ++flag_changes_more_;
    }
  }

  // The frame counter: the compositor's own where it keeps one, else whole periods since the
  // latest frame (a compositor without a counter sends 0).
  if (!started_) {
    msc_ = seq;
  } else if (seq > raw_seq_) {
    msc_ += seq - raw_seq_;
  } else {
    // Frames are counted by the shortest recent interval, the compositor's own frame length as it
    // paints: the period measured from this very count would feed back into it (a cadence of
    // one and a half refreshes, as a headless compositor's, would round to two refreshes each and
    // stay there), and the refresh it claims may not be what it paints at.
    const uint64_t interval = monotonic_ns - latest_ns_;
    intervals_[next_interval_] = interval;
    next_interval_ = (next_interval_ + 1) % kIntervals;
    if (intervals_held_ < kIntervals) ++intervals_held_;
    uint64_t shortest = interval;
    for (std::size_t i = 0; i < intervals_held_; ++i) shortest = std::min(shortest, intervals_[i]);
    const uint64_t frames = (interval + shortest / 2) / std::max<uint64_t>(shortest, 1);
    msc_ += frames > 0 ? frames : 1;
    // Painting far from the refresh it claims: its pace is the frame length to measure from.
    const uint64_t nominal = paced_ns_ > 0 ? paced_ns_ : (refresh_ns_ > 0 ? refresh_ns_ : 0);
    if (intervals_held_ >= kEnoughIntervals && nominal > 0 &&
        (shortest * 5 > nominal * 6 || shortest * 6 < nominal * 5)) {
      paced_ns_ = shortest;
      timeline_.SetNominalPeriod(shortest);
      if (pace_notes_held_ < kChanges) {
        pace_notes_[pace_notes_held_++] = {monotonic_ns, refresh_ns_,
                                           static_cast<uint32_t>(shortest)};
      }
    }
  }
  if (seq != 0) counter_seen_ = true;
  raw_seq_ = seq;
  started_ = true;
  latest_ns_ = monotonic_ns;
  hardware_ = hardware;
  latest_flags_ = flags;
  timeline_.Reported(msc_, monotonic_ns);
}

void WaylandFeedbackTimeline::Discarded() {
  ++counts_.discarded;
}

std::vector<std::string> WaylandFeedbackTimeline::TakeNotes() {
  std::vector<std::string> notes = timeline_.TakeNotes();
  for (std::size_t i = 0; i < refresh_changes_held_; ++i) {
    const Change& change = refresh_changes_[i];
    notes.push_back("Display: the compositor's output changed its refresh from " + Hz(change.from) +
                    " to " + Hz(change.to) + " at " + Seconds(change.at_ns) +
                    "; the period is measured again");
  }
  refresh_changes_held_ = 0;
  for (std::size_t i = 0; i < pace_notes_held_; ++i) {
    const Change& pace = pace_notes_[i];
    notes.push_back("Display: the compositor presents the surface every " + Milliseconds(pace.to) +
                    " (" + Hz(pace.to) + ") while its output's refresh is " + Hz(pace.from) +
                    " and it keeps no frame counter; frames are counted at its pace");
  }
  pace_notes_held_ = 0;
  for (std::size_t i = 0; i < flag_changes_held_; ++i) {
    const Change& change = flag_changes_[i];
    if (HardwareTimed(change.to)) {
      notes.push_back("Display: the compositor's presentation times are the hardware's again (" +
                      FeedbackFlagsText(change.to) + ") at " + Seconds(change.at_ns));
    } else {
      notes.push_back("Display: the compositor's presentation times are not the hardware's (" +
                      FeedbackFlagsText(change.to) + ") from " + Seconds(change.at_ns) +
                      "; not locked to the monitor meanwhile");
    }
  }
  if (flag_changes_more_ > 0) {
    notes.push_back("Display: " + std::to_string(flag_changes_more_) +
                    " more changes of the compositor's presentation flags");
  }
  flag_changes_held_ = 0;
  flag_changes_more_ = 0;
  if (counts_.discarded > discarded_noted_) {
    notes.push_back("Display: " + std::to_string(counts_.discarded - discarded_noted_) +
                    " frames discarded by the compositor since the previous note (never shown)");
    discarded_noted_ = counts_.discarded;
  }
  return notes;
}

}  // namespace dualtask::display
