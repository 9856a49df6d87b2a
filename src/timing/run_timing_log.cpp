/*
 * Drains the timer's scheduling warnings into the operator log before asking for its summary, so
 * the summary line comes last.
 */
#include "timing/run_timing_log.h"

#include "core/log.h"
#include "timing/hp_video_timer.h"
#include "timing/timing_summary.h"

namespace dualtask::timing {

void LogRunTiming(THPVideoTimer& timer, double run_seconds, double nominal_seconds) {
  for (const std::string& line : timer.TakeSchedulingWarnings()) AddLogLine(line);
  AddLogLine(FormatTimingSummary(timer.Summary(), run_seconds, nominal_seconds));
}

}  // namespace dualtask::timing
