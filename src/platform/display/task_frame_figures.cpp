/*
 * Turns the rows of a run's frames table into the timing check's figures in one pass. Each row
 * that qualifies is fed to a PresentTally for the overall figures and to the figures of its kind,
 * so both views cover the same frames. The totals are copied out of the tally once the pass is
 * over.
 */
#include "platform/display/task_frame_figures.h"

#include <algorithm>

#include "platform/display/present_tally.h"

namespace dualtask::display {

using timing::FrameKindFigures;
using timing::PresentedCheckFigures;
using timing::TaskFrameFigures;

namespace {

// Returns a reference into `kinds`, so the caller counts in place; a kind outside the enum falls
// to the rest.
FrameKindFigures& FiguresOfKind(TaskFrameFigures& kinds, TaskFrameKind kind) {
  switch (kind) {
    case TaskFrameKind::kProbeOnset:
      return kinds.probe_onsets;
    case TaskFrameKind::kCursorStep:
      return kinds.cursor_steps;
    case TaskFrameKind::kOther:
      break;
  }
  return kinds.other;
}

}  // namespace

TaskFrameKind KindOfFrame(uint16_t changes) {
  // The order sets the precedence: a frame with both the probe and the cursor flag is a probe
  // onset, not a cursor step.
  if ((changes & kFrameProbeOn) != 0) return TaskFrameKind::kProbeOnset;
  if ((changes & kFrameCursor) != 0) return TaskFrameKind::kCursorStep;
  return TaskFrameKind::kOther;
}

PresentedFrame PresentedFrameOf(const FrameRow& row) {
  PresentedFrame frame;
  frame.serial = row.serial;
  frame.target_msc = row.target_msc;
  frame.msc = row.msc;
  frame.ust_ns = row.ust_ns;
  frame.requested_ns = row.handed_over_ns;
  frame.mode = static_cast<PresentMode>(row.mode);
  return frame;
}

PresentedCheckFigures TaskFrameFiguresOf(const std::vector<FrameRow>& rows, uint64_t since_ns) {
  PresentedCheckFigures figures;
  TaskFrameFigures kinds;
  PresentTally tally;
  for (const FrameRow& row : rows) {
    // Rows without an answer and rows handed over before `since_ns` enter no figure, not even
    // `requested`; one handed over exactly at `since_ns` counts.
    if (!row.presented || row.handed_over_ns < since_ns) continue;
    const PresentedFrame frame = PresentedFrameOf(row);
    tally.Add(frame);
    ++figures.requested;
    FrameKindFigures& kind = FiguresOfKind(kinds, KindOfFrame(row.changes));
    // A skipped frame was not shown, so its kind counts it neither as presented nor as late.
    if (frame.mode == PresentMode::kSkip) {
      ++kind.skipped;
      continue;
    }
    ++kind.presented;
    // The signed type lets the test pass over zero and anything below it, so only real lateness
    // raises the count and the maximum.
    if (const auto late = static_cast<long long>(frame.RefreshesLate()); late > 0) {
      ++kind.late;
      kind.most_late = std::max(kind.most_late, late);
    }
  }
  figures.presented = static_cast<long long>(tally.presented());
  figures.late = static_cast<long long>(tally.late());
  figures.most_late = static_cast<long long>(tally.most_late());
  figures.skipped = static_cast<long long>(tally.skipped());
  // Nanoseconds to milliseconds: 8,300,000 becomes 8.3.
  figures.latency_median_ms = tally.LatencyMedianNs() / 1e6;
  figures.latency_max_ms = tally.LatencyMaxNs() / 1e6;
  figures.by_kind = kinds;
  return figures;
}

}  // namespace dualtask::display
