#pragma once

// The run's account of the participant's presented frames: how many, how many late and skipped,
// and how long from the request to the completion. Kept by whoever presents (main thread), taken
// into the run's timing lines by the X Present back end at the run's end.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/display/present_frames.h"

namespace dualtask::timing {

struct PresentedFrame {
  uint32_t serial = 0;
  uint64_t target_msc = 0;  // the refresh it was meant for (0: not known)
  uint64_t msc = 0;         // the refresh it was shown at
  uint64_t ust_ns = 0;      // when (monotonic clock)
  uint64_t requested_ns = 0;
  PresentMode mode = PresentMode::kCopy;

  // Refreshes after the one it was meant for; 0 for a skipped frame (never shown).
  uint64_t RefreshesLate() const {
    return mode != PresentMode::kSkip && target_msc != 0 && msc > target_msc ? msc - target_msc : 0;
  }
};

class PresentTally {
 public:
  void Add(const PresentedFrame& frame);
  // "Presented: N frames, L late (up to K refreshes), S skipped; request to completion median X
  // ms, max Y ms"; empty when nothing was presented.
  std::string Line() const;
  uint64_t presented() const { return presented_; }
  uint64_t late() const { return late_; }
  uint64_t skipped() const { return skipped_; }
  uint64_t most_late() const { return most_late_; }  // refreshes
  // Request to completion of the frames shown; 0 when none was.
  double LatencyMedianNs() const;
  double LatencyMaxNs() const;

 private:
  uint64_t presented_ = 0;
  uint64_t late_ = 0;
  uint64_t most_late_ = 0;
  uint64_t skipped_ = 0;
  std::vector<uint64_t> latencies_ns_;
};

// The program's tally (thread-safe).
void TallyPresentedFrame(const PresentedFrame& frame);
// Its line, and a new tally begins; empty when nothing was presented.
std::string TakePresentedSummary();

}  // namespace dualtask::timing
