#pragma once

// The run's account of the participant's presented frames: how many, how many late and skipped,
// and how long from the request to the completion. Kept by whoever presents (main thread), taken
// into the run's timing lines by the X Present back end at the run's end.

#include <cstdint>
#include <string>
#include <vector>

#include "core/frame_presenter.h"

namespace dualtask::display {

class PresentTally {
 public:
  void Add(const PresentedFrame& frame);
  // "Presented: N frames, L late (up to K refreshes), S skipped; request to completion median X
  // ms, max Y ms"; empty when nothing was presented.
  std::string Line() const;
  // How the shown frames completed: "Compositing: the presented frames complete as Flip" when all
  // completed alike, else each way with its count ("as Flip (282 frames), Copy (12)"); empty
  // when none was shown.
  std::string CompletionLine() const;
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
  uint64_t copies_ = 0;
  uint64_t flips_ = 0;
  uint64_t suboptimal_copies_ = 0;
  std::vector<uint64_t> latencies_ns_;
};

}  // namespace dualtask::display
