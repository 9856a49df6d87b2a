#pragma once

// The timing check's frames as the rows of a frames table, as a run's are: every frame it
// presented that came back (shown or skipped), or, on a back end that presents nothing, every
// refresh event with its time. The two clocks are placed by one paired reading of both taken at
// the check's start (a check lasts seconds: their drift stays far below a microsecond).

#include <cstdint>
#include <string>
#include <vector>

#include "platform/display/present_tally.h"
#include "recording/frame_rows.h"

namespace dualtask::display {

// A reading of the run clock (`run_s`) and CLOCK_MONOTONIC (`monotonic_s`) at one moment.
struct CheckClockPair {
  double run_s = 0;
  double monotonic_s = 0;
};

class CheckFrameRows {
 public:
  // Room for `refreshes` rows, taken now: keeping a refresh's row never allocates.
  explicit CheckFrameRows(std::size_t refreshes);

  // A refresh event at `run_s` (its boundary on the run clock), numbered in the check's order.
  void Refresh(double run_s, const CheckClockPair& pair) noexcept;
  // The presented frames, in the order their completions came, instead of the refresh events:
  // the test picture's, or the task's rows as its presenter recorded them.
  void TakePresented(const std::vector<PresentedFrame>& frames, const CheckClockPair& pair);
  void TakeTaskFrames(const std::vector<FrameRow>& rows, const CheckClockPair& pair);

  const std::vector<FrameRow>& rows() const { return rows_.rows(); }

  // Writes the table to `path` and its sidecar beside it (the name's ".tsv" becomes ".json");
  // false with errno set when a file cannot be written.
  bool Write(const std::string& path) const;

 private:
  FrameRowRecord rows_;
  std::vector<FrameRow> presented_;
  bool has_presented_ = false;
  bool task_frames_ = false;
  uint64_t refreshes_ = 0;
};

}  // namespace dualtask::display
