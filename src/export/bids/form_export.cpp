/*
 * Collects from the main form what the BIDS export needs beside the result sources, and starts the
 * export of a finished run. A failed export is only logged; the caller is not told.
 */
#include <string>

#include "experiment/form1.h"
#include "experiment/information_texts.h"
#include "export/bids/run_export.h"
#include "recording/log.h"
#include "timing/hp_video_timer.h"
#include "timing/hp_video_timer_thread.h"

namespace dualtask::bids {

BidsRunInfo CollectBidsRunInfo(const TForm1& form) {
  BidsRunInfo info;
  info.session_id = form.SessionId;
  info.remember_movements = form.RememberMovements;
  info.simulated = form.env.simulated_participant;
  std::string description;
  // Without a video timer the description stays empty, and DescribeDisplay is still called with
  // it.
  if (form.HPVideoTimer1 != nullptr)
    description = form.HPVideoTimer1->Thread().DisplayDescription();
  DescribeDisplay(description, info);
  // The screen before the real run; lines joined with line feeds as the sidecar's text.
  for (const char c : kRealRunInformationText) {
    // Dropping the carriage returns turns each CR LF pair into a single line feed.
    if (c != '\r') info.instructions.push_back(c);
  }
  return info;
}

void ExportBidsRunOf(const TForm1& form) {
  const BidsRunResult result = ExportBidsRun(CollectResultSources(form), CollectBidsRunInfo(form));
  if (!result.ok)
    AddLogLine("The run could not be added to the BIDS dataset: " + result.error + ".");
}

}  // namespace dualtask::bids
