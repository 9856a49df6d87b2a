#pragma once

// The probe onsets of a run whose participant frames were presented at the display's refresh:
// each probe's onset is the completion of the first frame that showed its digit, as the X server
// stamped it, rather than the refresh event the session counted it at.

#include <cstdint>
#include <string>
#include <vector>

#include "recording/frame_rows.h"

namespace dualtask {

struct PresentedProbe {
  // The refresh event the session recorded the probe at (its event's run time), which finds the
  // probe's trial; and the completion's time stamp carried into the run clock.
  double refresh_onset_s = 0;
  double onset_s = 0;
  int32_t digit = 0;
  uint64_t target_msc = 0;  // the refresh the frame was meant for
  uint64_t msc = 0;         // and the one it completed at
  uint64_t ust_ns = 0;      // the completion's time stamp, CLOCK_MONOTONIC
  int64_t refreshes_late = 0;
  std::string mode;  // "copy", "flip" or "suboptimal copy"
};

struct PresentedOnsets {
  // Every probe of the run has a presented onset: the trial table takes its onsets from them.
  bool presented = false;
  std::vector<PresentedProbe> probes;  // in the run's order
  // CLOCK_MONOTONIC at the run clock's 0, in ns; 0 when not known.
  int64_t run_start_monotonic_ns = 0;
  // The run's frames were presented (or meant to be), but its onsets are the refresh events'
  // anyway: why. Empty when nothing was presented, or every onset was.
  std::string refresh_onsets_because;
  // Every frame of the run that completed, in the order presented (its frames table), and how
  // many more completed than the record had room for.
  std::vector<FrameRow> frames;
  uint64_t frames_not_kept = 0;
};

}  // namespace dualtask
