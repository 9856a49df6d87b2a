#pragma once

// What a run's timing was, in figures other parts of the program can read and report (the
// operator log's closing line, reports, data sidecars).

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "core/extended.h"
#include "timing/server_vblank_counts.h"

namespace dualtask::timing {

struct TimingSummary {
  std::string backend;  // "drm", "clock" or "simulated"
  bool locked = false;  // refreshes follow the monitor's own
  // Refreshes delivered, on time or caught up. A refresh is caught up when the polling thread
  // learnt of it only after its frame had ended (it woke late, or a handler returned late) and
  // delivered it then, stamped with its frame's start; only a back end that numbers its frames
  // can tell. Without frame numbers such a refresh is lost instead: `missed`.
  uint64_t refreshes = 0;
  uint64_t missed = 0;  // boundaries that passed between two readings unseen (lost)
  uint64_t caught_up = 0;
  double largest_lateness_s = 0;  // of a caught-up refresh: its handler's start after its frame's
  uint64_t updates = 0;
  uint64_t late_updates = 0;        // updates that came one or more periods after they were due
  double largest_update_gap_s = 0;  // longest time between two update handlers starting
  // The display server's own vblank reports over the same span, when the back end reads them.
  std::optional<ServerVblankCounts> server_vblanks;
};

// "the display server reported N vblanks, its counter jumped J times (U refreshes it skipped or
// did not report, over X ms)": the run's summary line and the timing check share it.
std::string FormatServerVblanks(const ServerVblankCounts& counts);

// The closing line of a run's operator log; the server's own vblanks close it when known.
std::string FormatTimingSummary(const TimingSummary& summary, double run_seconds,
                                double nominal_seconds);

// Counts a run's refreshes and updates as the polling loop sees them. Boundary is called on the
// polling thread, Update on the main thread during a delivery; Read may come from either.
class TimingSummaryCounter {
 public:
  void Reset();
  // The counts start again; the latest frame and update are kept, so the next refresh is measured
  // from the one before it. Only while the polling thread waits for a delivery.
  void RestartCounts();
  // A refresh boundary read at `seconds`, `frame_fraction` of a frame after that frame began (the
  // reading's line over the lines per frame; 0 when unknown). Frames that began between two
  // boundary readings without one count as missed; a reading that comes late in its frame is
  // late, not a miss. The first boundary is measured from the start mark (0).
  void Boundary(Extended seconds, uint32_t video_frequency, double frame_fraction = 0);
  // A refresh counted by its frame's number (polling thread): none is ever missed.
  void Refresh();
  // A caught-up refresh's handler started `lateness_s` after its frame began (main thread, during
  // the delivery).
  void CaughtUp(double lateness_s);
  void Update(double seconds, int32_t periods_left);
  TimingSummary Read() const;

 private:
  // The counts have one writer at a time (the polling thread, or the main thread while it waits
  // for a delivery): a plain load and store, not a locked add, at every refresh.
  static void Increment(std::atomic<uint64_t>& count) {
    count.store(count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
  std::atomic<uint64_t> refreshes_{0};
  std::atomic<uint64_t> missed_{0};
  std::atomic<uint64_t> updates_{0};
  std::atomic<uint64_t> late_updates_{0};
  std::atomic<double> largest_gap_s_{0};
  std::atomic<uint64_t> caught_up_{0};
  std::atomic<double> largest_lateness_s_{0};
  Extended last_frame_start_s_ = 0;  // polling thread
  double last_update_s_ = -1;        // main thread
};

}  // namespace dualtask::timing
