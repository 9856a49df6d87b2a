#pragma once

// What the display server itself said of its refreshes, from its own vblank reports (counter and
// time stamp): how many it reported, where its counter jumped by more than one (refreshes it
// skipped or never reported) and how long those jumps lasted, and the intervals between its time
// stamps. The program's own predicted refreshes between reports hide such jumps; these figures
// do not.

#include <cstdint>

namespace dualtask::timing {

struct ServerVblankCounts {
  uint64_t reports = 0;
  uint64_t jumps = 0;           // reports whose counter rose by more than one
  uint64_t unreported = 0;      // refreshes the jumps passed over
  uint64_t jump_ns = 0;         // time between the reports on either side of each jump
  uint64_t intervals = 0;       // pairs of successive reports measured
  double interval_mean_ms = 0;  // per pair of successive reports, whatever the counter did
  double interval_sd_ms = 0;    // sample SD; 0 with fewer than two intervals
  double interval_max_ms = 0;
};

// Fed on the thread that reads the reports; not thread-safe.
class ServerVblankCounter {
 public:
  // A report of refresh `msc` stamped `ust_ns`. `after_stretch_without`: reports had stopped
  // (the watchdog found none for a while) and this one ends that stretch, which the watchdog
  // counts already: it starts the series anew rather than counting as a jump. Reports that do not
  // move forward are ignored.
  void Reported(uint64_t msc, uint64_t ust_ns, bool after_stretch_without = false);
  // The counts begin again; the next report only starts the series.
  void Restart();
  // Reports stamped at or before `ns` are ignored, and the next one starts the series anew: the
  // reports stopped because nobody asked for them (the timer was off), and ones still queued from
  // before are no measure of the server.
  void StartAfter(uint64_t ns);
  ServerVblankCounts Read() const;

 private:
  bool have_previous_ = false;
  uint64_t ignore_until_ns_ = 0;
  uint64_t previous_msc_ = 0;
  uint64_t previous_ust_ns_ = 0;
  ServerVblankCounts counts_;
  // Interval sums about the first interval, which keeps the variance's sum of squares exact
  // enough over hours of 16-ms intervals.
  double shift_ms_ = 0;
  double sum_ms_ = 0;
  double square_sum_ms_ = 0;
};

}  // namespace dualtask::timing
