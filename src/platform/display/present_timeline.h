#pragma once

// The beam of a display whose refreshes an X server reports as (MSC, UST) pairs: the frame counter
// of the CRTC and the time that frame began (a completion of PresentNotifyMSC). Between reports
// the frames are extrapolated from the latest report and the measured period, as the DRM back end
// does between its vblank stamps. When reports stop for more than a few refreshes (window
// unmapped, monitor off, a stalled server) a watchdog notes it and the frames go on from the last
// measured period, like the clock model, until reports come back.
//
// No X here: the back end feeds it, so tests can feed a fabricated stream.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/display/frame_numbering.h"
#include "timing/timer_platform.h"

namespace dualtask::display {

class PresentTimeline {
 public:
  // `nominal_period_ns`: the mode's frame length (or 60 Hz when the server gives none), used until
  // enough reports are measured; `lines`: lines per frame for the beam's line; `watchdog_frames`:
  // refreshes without a report before the watchdog speaks.
  PresentTimeline(uint64_t nominal_period_ns, uint32_t lines, uint32_t watchdog_frames = 4);

  // Frame `msc` began at `ust_ns` (monotonic clock). The first report starts the numbering.
  void Reported(uint64_t msc, uint64_t ust_ns);

  // The line at `now_ns`: the frames that began since the latest report are extrapolated, and the
  // watchdog looks at the time since the latest report.
  uint32_t LineAt(uint64_t now_ns);

  // The frame of the latest LineAt reading.
  timing::FrameTiming Frame() const;

  // The monitor's mode changed (a compositor's feedback tells its new refresh): the measurement
  // starts again from `nominal_period_ns`, and the frames keep their numbers.
  void SetNominalPeriod(uint64_t nominal_period_ns);
  // Who reports the vblank and why it may stop, for the watchdog's notes ("the X server" and
  // "window unmapped, monitor off or server stalled" unless told).
  void SetSource(std::string source, std::string causes);

  // The period measured over the latest reports (the nominal one until there are enough).
  uint64_t period_ns() const { return period_ns_; }
  bool started() const { return started_; }
  // True while the watchdog finds no reports.
  bool without_vblank() const { return without_vblank_; }
  // Time without reports that ended, plus the stretch going on at `now_ns`.
  uint64_t WithoutVblankNs(uint64_t now_ns) const;
  // Starts the count of time without reports anew (a stretch going on counts from `now_ns`).
  void RestartWithoutVblank(uint64_t now_ns);
  // Time without reports since the first reading, whatever was restarted: for whoever measures
  // over a span of its own (the difference of two readings).
  uint64_t WithoutVblankInAllNs(uint64_t now_ns) const;

  // What the watchdog said since the latest call ("vblank stopped", "vblank back" for the first few
  // stretches, then their count), for the log.
  std::vector<std::string> TakeNotes();

 private:
  void Measure(uint64_t msc, uint64_t ust_ns);

  uint64_t nominal_period_ns_;
  uint64_t period_ns_;
  uint32_t lines_;
  uint32_t watchdog_frames_;
  std::string source_ = "the X server";
  std::string causes_ = "window unmapped, monitor off or server stalled";
  FrameNumbering numbering_;
  bool started_ = false;

  uint64_t latest_msc_ = 0;
  uint64_t latest_ust_ns_ = 0;   // the latest report's time
  uint64_t frame_start_ns_ = 0;  // reported or extrapolated
  uint64_t read_ns_ = 0;
  uint64_t watch_from_ns_ = 0;  // the watchdog counts from here or the latest report, the later

  // The latest reports, oldest first, for the period: a line through them.
  static constexpr std::size_t kMeasured = 64;
  std::array<uint64_t, kMeasured> msc_{};
  std::array<uint64_t, kMeasured> ust_{};
  std::size_t measured_ = 0;  // reports held (up to kMeasured)
  std::size_t next_ = 0;      // where the next goes

  bool without_vblank_ = false;
  uint64_t without_since_ns_ = 0;
  uint64_t without_total_ns_ = 0;      // since RestartWithoutVblank
  uint64_t without_all_ns_ = 0;        // stretches that ended, since the start
  uint64_t without_all_since_ns_ = 0;  // when the stretch going on began (no restart moves it)
  uint32_t stretches_ = 0;             // since the notes were last taken
  // The first few stretches are noted one by one, the rest counted.
  static constexpr uint32_t kNotedStretches = 3;
  // Notes are few; a fixed array keeps the polling thread from allocating.
  static constexpr std::size_t kNotes = 8;
  struct Note {
    bool stopped = false;
    uint64_t at_ns = 0;
    uint64_t length_ns = 0;
    uint64_t period_ns = 0;
  };
  std::array<Note, kNotes> notes_{};
  std::size_t notes_held_ = 0;
};

}  // namespace dualtask::display
