#pragma once

// The timing check's picture: the interval between video events over the check, with the nominal
// interval, gaps over 1.5 refreshes and late updates marked and the verdict in the title, above a
// histogram of the intervals; when the check presented frames, below them each frame's request
// to completion over the check (late and skipped frames marked) beside a histogram of it. A lab
// looks at it before a study, so it must be read at a glance.

#include <QImage>
#include <QString>
#include <string>
#include <vector>

#include "timing/timing_check_report.h"

namespace dualtask::report {

// One of the check's presented frames.
struct PresentedPlotFrame {
  double time = 0;        // handed over, seconds of the timer's clock
  double latency_ms = 0;  // request to completion (0 for a skipped frame)
  long long refreshes_late = 0;
  bool skipped = false;
};

struct TimingCheckPlotData {
  std::vector<double> event_times;        // every video event, seconds of the timer's clock
  std::vector<double> late_update_times;  // updates that came one or more refreshes late
  double nominal_ms = 0;                  // one refresh period
  timing::TimingVerdict verdict = timing::TimingVerdict::kFail;
  std::string backend;
  bool presented = false;  // the check presented frames (the panel of them is drawn)
  double without_vblank_s = 0;
  std::vector<PresentedPlotFrame> presented_frames;
};

// The intervals' axis: from 0 to `top` in ticks of `step` ms, both round values; the nominal
// interval lies well inside it. Longer intervals are drawn at the top edge with their value.
struct IntervalScale {
  double top = 0;
  double step = 0;
};
IntervalScale IntervalScaleFor(double nominal_ms, double largest_ms);

// The end times of intervals longer than one and a half refresh periods: a refresh was missed
// there, or (with frame numbers) the vblank or the handler came late.
std::vector<double> MissedRefreshTimes(const std::vector<double>& event_times, double nominal_ms);

// 1200 × 800 pixels, 1200 × 1150 with presented frames. Text entries "Verdict", "Missed", "Late"
// carry what the picture marks, and with presented frames "Presented" (shown), "PresentedLate"
// and "Skipped".
QImage RenderTimingCheckPlot(const TimingCheckPlotData& data);

// The colours of the marks, used for nothing else on the picture.
QColor MissedRefreshColour();
QColor LateUpdateColour();
QColor LateFrameColour();
QColor SkippedFrameColour();

}  // namespace dualtask::report
