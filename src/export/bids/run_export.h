#pragma once

// The run written into the behavioural dataset below the program folder ("bids/"), beside the
// lab's own result files, which it does not touch. One call per real run, after those files:
// the run is read from the same sources.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "recording/post_run_outputs.h"
#include "recording/result_files.h"

namespace dualtask::bids {

// What the run's sidecar says beyond the result files' sources.
// The dataset's name among the outputs made after a run (export/standard_outputs.h), which the
// run's journal records the place it takes under.
inline constexpr const char* kBidsOutputName = "BIDS dataset";

struct BidsRunInfo {
  std::string session_id;  // empty: no session level
  bool remember_movements = false;
  // A run played by a simulated participant rather than a person.
  bool simulated = false;
  // The display back end that paced the run, and whether its refresh events were locked to the
  // monitor's refresh; none when that is not known.
  std::string display_back_end;
  std::optional<bool> locked_to_monitor;
  std::string program_version;  // empty: this build's version
  std::string instructions;     // the participant's texts, in their own language
  // Where the dataset goes, ending in "/"; empty: the program folder's "bids/".
  std::string dataset_folder;
};

struct BidsRunResult {
  bool ok = false;
  std::string error;  // why not, for the operator log
  int32_t run_index = 0;
  std::string beh_path;  // the trial table
  // The run was found at the index `progress.taken` named and only its missing files were written.
  bool completed = false;
};

// With `progress`: the run index is told before it is taken and each file once it is complete; a
// `progress->taken` index whose trial table is this run's own is completed instead of a new one
// being taken (a recovery after the export was cut off). Files are only ever added, never replaced.
BidsRunResult ExportBidsRun(const ResultSources& sources, const BidsRunInfo& info,
                            OutputProgress* progress = nullptr);

// The display facts from a display back end's description: no description is the simulated
// display; a clock model says it is not locked to the monitor.
void DescribeDisplay(std::string_view description, BidsRunInfo& info);

// The run info of a finished real run, from its sources (the window's or a recovered journal's).
BidsRunInfo BidsRunInfoOf(const ResultSources& sources);
// Exports a finished real run, as one of the outputs made after the result files; a failure
// becomes a line of the operator log and of standard error. False when the run is not in the
// dataset.
bool WriteBidsRunOutput(const ResultSources& sources, OutputProgress& progress);

}  // namespace dualtask::bids
