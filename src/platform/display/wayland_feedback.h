#pragma once

// The beam of an output whose refreshes a Wayland compositor reports through presentation feedback
// (wp_presentation): for every committed frame either `presented`, with the time it turned into
// light on the compositor's clock, the output's refresh period, its frame counter and flags saying
// whether the time is the hardware's, or `discarded`. The feedback is turned into (MSC, time)
// reports on the monotonic clock and the beam between them is the X Present back end's
// (present_timeline.h), watchdog included.
//
// No Wayland here: the back end feeds it, so tests can feed a fabricated stream.

#include <cstdint>
#include <string>
#include <vector>

#include "core/presentation_flags.h"
#include "platform/display/present_timeline.h"

namespace dualtask::display {

// "vsync, hw_clock, hw_completion, zero_copy" as far as set; "none" without any: the log's and the
// check's wording of the flags (core/presentation_flags.h).
inline std::string FeedbackFlagsText(uint32_t flags) {
  return PresentationFlagNames(flags, ", ");
}

// The compositor's presentation clock (wp_presentation.clock_id) read as the monotonic clock.
// Clocks other than CLOCK_MONOTONIC run at their own rate (CLOCK_MONOTONIC_RAW is not slewed by
// NTP, by up to 500 ppm), so the offset is measured again whenever the latest is older than a
// quarter of a second.
class PresentationClock {
 public:
  // Reads the presentation clock and the monotonic clock as close together as it can: the
  // presentation clock's time and the monotonic clock's, in that order.
  using PairReader = void (*)(uint32_t clock_id, uint64_t& clock_ns, uint64_t& monotonic_ns);

  explicit PresentationClock(uint32_t clock_id, PairReader reader = nullptr);

  uint32_t clock_id() const { return clock_id_; }
  // "CLOCK_MONOTONIC_RAW", or "clock 11" for one without a name here.
  std::string Name() const;
  // `clock_ns` on the presentation clock, as monotonic time; `now_ns` is the monotonic clock now,
  // which tells whether the offset aged.
  uint64_t ToMonotonic(uint64_t clock_ns, uint64_t now_ns);

 private:
  uint32_t clock_id_;
  PairReader reader_;
  bool measured_ = false;
  uint64_t measured_at_ns_ = 0;  // monotonic
  int64_t offset_ns_ = 0;        // monotonic minus the presentation clock
};

struct WaylandFeedbackCounts {
  uint64_t presented = 0;
  uint64_t discarded = 0;
  uint64_t without_hardware = 0;  // presented, but not stamped by the hardware
};

class WaylandFeedbackTimeline {
 public:
  // As PresentTimeline: the nominal frame length (the output's mode, or 60 Hz), the lines per
  // frame and the watchdog's count of refreshes without feedback.
  WaylandFeedbackTimeline(uint64_t nominal_period_ns, uint32_t lines, uint32_t watchdog_frames = 4);

  // A frame was presented at `monotonic_ns` (already converted from the compositor's clock),
  // with the output's `refresh_ns` (0: not constant or not known), counter `seq` (0 when the
  // output keeps none) and `flags`.
  void Presented(uint64_t monotonic_ns, uint32_t refresh_ns, uint64_t seq, uint32_t flags);
  // A frame was never shown (a later commit took its place, or its surface was hidden).
  void Discarded();

  uint32_t LineAt(uint64_t now_ns) { return timeline_.LineAt(now_ns); }
  timing::FrameTiming Frame() const { return timeline_.Frame(); }
  uint64_t period_ns() const { return timeline_.period_ns(); }
  bool started() const { return timeline_.started(); }
  bool without_vblank() const { return timeline_.without_vblank(); }
  uint64_t WithoutVblankNs(uint64_t now_ns) const { return timeline_.WithoutVblankNs(now_ns); }
  void RestartWithoutVblank(uint64_t now_ns) { timeline_.RestartWithoutVblank(now_ns); }
  uint64_t WithoutVblankInAllNs(uint64_t now_ns) const {
    return timeline_.WithoutVblankInAllNs(now_ns);
  }

  // The compositor's pace when it paints far from its refresh without a counter; 0 otherwise.
  uint64_t paced_ns() const { return paced_ns_; }
  // The frame counter of the latest presented frame, as this timeline numbers it: the
  // compositor's when it keeps one, else counted from the times by the shortest recent interval
  // between presented frames (the compositor's own frame length as it paints).
  uint64_t msc() const { return msc_; }
  uint64_t latest_ns() const { return latest_ns_; }
  // True while the latest presented frame's time was the hardware's.
  bool hardware() const { return hardware_; }
  uint32_t latest_flags() const { return latest_flags_; }
  // True once a presented frame carried the output's counter.
  bool counter_seen() const { return counter_seen_; }
  const WaylandFeedbackCounts& counts() const { return counts_; }

  // The watchdog's notes, a change of the refresh and of the flags since the latest call.
  std::vector<std::string> TakeNotes();

 private:
  PresentTimeline timeline_;
  bool started_ = false;
  uint64_t msc_ = 0;
  uint64_t raw_seq_ = 0;
  uint64_t latest_ns_ = 0;
  uint32_t refresh_ns_ = 0;
  bool hardware_ = false;
  uint32_t latest_flags_ = 0;
  bool counter_seen_ = false;
  // The latest intervals between presented frames, for counting frames without a counter.
  static constexpr std::size_t kIntervals = 32;
  uint64_t intervals_[kIntervals] = {};
  std::size_t intervals_held_ = 0;
  std::size_t next_interval_ = 0;
  WaylandFeedbackCounts counts_;
  // What changed since the notes were last taken; a few of each kind, with the latest kept.
  struct Change {
    uint64_t at_ns = 0;
    uint32_t from = 0;
    uint32_t to = 0;
  };
  static constexpr std::size_t kChanges = 4;
  Change refresh_changes_[kChanges] = {};
  std::size_t refresh_changes_held_ = 0;
  Change flag_changes_[kChanges] = {};
  Change pace_notes_[kChanges] = {};
  std::size_t pace_notes_held_ = 0;
  uint64_t paced_ns_ = 0;  // the pace frames are counted at, when not the refresh
  std::size_t flag_changes_held_ = 0;
  uint64_t flag_changes_more_ = 0;
  uint64_t discarded_noted_ = 0;
};

}  // namespace dualtask::display
