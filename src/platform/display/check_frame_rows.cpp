/*
 * Turns refresh events or presented frames into frame rows and writes them as a table with a JSON
 * sidecar. Each row's time on one clock is computed from the other through the paired reading.
 * Once a Take call has run, Write uses the presented rows instead of the refresh rows.
 */
#include "platform/display/check_frame_rows.h"

#include <cmath>

#include "recording/frames_table.h"

namespace dualtask::display {

CheckFrameRows::CheckFrameRows(std::size_t refreshes) : rows_(refreshes) {}

void CheckFrameRows::Refresh(double run_s, const CheckClockPair& pair) noexcept {
  FrameRow row;
  row.presented = false;
  row.msc = ++refreshes_;
  const double monotonic_s = pair.monotonic_s + (run_s - pair.run_s);
  // The field is unsigned, so a time at or before zero is stored as 0.
  row.ust_ns = monotonic_s > 0 ? static_cast<uint64_t>(std::llround(monotonic_s * 1e9)) : 0;
  row.run_s = run_s;
  rows_.Add(row);
}

void CheckFrameRows::TakePresented(const std::vector<PresentedFrame>& frames,
                                   const CheckClockPair& pair) {
  rows_.Clear();
  for (const PresentedFrame& f : frames) {
    FrameRow row;
    row.serial = f.serial;
    row.changes = kFrameTestSquare;
    row.mode = static_cast<FrameMode>(f.mode);
    row.target_msc = f.target_msc;
    row.msc = f.msc;
    row.ust_ns = f.ust_ns;
    row.handed_over_ns = f.requested_ns;
    row.refreshes_late = static_cast<int64_t>(f.RefreshesLate());
    // With a pair of run 2 s and monotonic 100 s, a frame stamped 100.5 s lands at run 2.5 s.
    row.run_s = pair.run_s + (static_cast<double>(f.ust_ns) / 1e9 - pair.monotonic_s);
    row.presentation_flags = f.presentation_flags;
    presented_.push_back(row);
  }
  has_presented_ = true;
}

void CheckFrameRows::TakeTaskFrames(const std::vector<FrameRow>& rows, const CheckClockPair& pair) {
  rows_.Clear();
  for (FrameRow row : rows) {
    row.run_s = pair.run_s + (static_cast<double>(row.ust_ns) / 1e9 - pair.monotonic_s);
    presented_.push_back(row);
  }
  has_presented_ = true;
  task_frames_ = true;
}

bool CheckFrameRows::Write(const std::string& path) const {
  const std::vector<FrameRow>& rows = has_presented_ ? presented_ : rows_.rows();
  // "check.tsv" gives "check.json"; a path that is only ".tsv" is kept whole and gives
  // ".tsv.json".
  const std::string sidecar =
      (path.size() > 4 && path.ends_with(".tsv") ? path.substr(0, path.size() - 4) : path) +
      ".json";
  // The sidecar is not attempted when the table fails, so errno still tells of the table.
  return WriteWholeFile(path, FramesTableText(rows)) &&
         WriteWholeFile(sidecar,
                        FramesSidecarText(task_frames_     ? "the timing check's task frames"
                                          : has_presented_ ? "the timing check's test picture"
                                                           : "the timing check's refresh events",
                                          rows_.not_kept()));
}

}  // namespace dualtask::display
