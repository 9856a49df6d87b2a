/*
 * Gathers what the exporter needs to know about a finished run from its sources, then runs the
 * export. A failure goes to the operator log, to standard error and back to the caller as false.
 */
#include <string>

#include "core/information_texts.h"
#include "core/log.h"
#include "core/standard_error.h"
#include "export/bids/run_export.h"

namespace dualtask::bids {

BidsRunInfo BidsRunInfoOf(const ResultSources& sources) {
  BidsRunInfo info;
  info.session_id = sources.session_id;
  info.remember_movements = sources.remember_movements;
  info.simulated = sources.simulated;
  if (sources.display_back_end.empty()) {
    DescribeDisplay({}, info);
  } else {
    info.display_back_end = sources.display_back_end;
    info.locked_to_monitor = sources.display_locked;
  }
  // The screen before the real run; lines joined with line feeds as the sidecar's text.
  for (const char c : kRealRunInformationText) {
    if (c != '\r') info.instructions.push_back(c);
  }
  return info;
}

bool WriteBidsRunOutput(const ResultSources& sources, OutputProgress& progress) {
  const BidsRunResult result = ExportBidsRun(sources, BidsRunInfoOf(sources), &progress);
  // Set before the failure check, so the caller gets this flag whether or not the export
  // succeeded.
  progress.completed_taken = result.completed;
  if (!result.ok) {
    const std::string line =
        "The run could not be added to the BIDS dataset: " + result.error + ".";
    AddLogLine(line);
    TellStandardError(line);
  }
  return result.ok;
}

}  // namespace dualtask::bids
