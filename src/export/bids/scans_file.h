#pragma once

// The participant's (and session's) list of runs with the time each one was started.

#include <cstdint>
#include <string>
#include <string_view>

#include "recording/event_list.h"

namespace dualtask::bids {

// "2024-02-29T09:05:03.042000": a wall-clock date-time (days since 1899-12-30, local time) in the
// form the dataset's acquisition times take; empty for a value outside years 1..9999.
std::string AcquisitionTimeText(DateTime when);

// One run's row of the scans table, and what links it to the lab's own result files.
struct ScansEntry {
  std::string
      beh_file;        // relative to the session's folder: "beh/sub-07_task-dualtask_run-1_beh.tsv"
  DateTime start = 0;  // 0: not known ("n/a")
  bool simulated = false;
  int32_t legacy_run = 0;    // the program's run number (the files' "QAV index")
  std::string legacy_stem;   // the result files' names around their kind: "07T3" ...
  std::string legacy_tag;    // ... and "DL" (empty: none) make 07T3TrackDL.txt
  int32_t legacy_block = 0;  // the run's block in those files, from 1; 0: not known
};

// Adds the run to `folder`/`prefix`_scans.tsv, creating the file (and its sidecar, which
// describes the columns) when missing: after the rows of runs that started before it, before
// those of runs that started later. A file that names the run's trial table already is left
// as it is. False when the file cannot be written.
bool AddScansRow(const std::string& folder, std::string_view prefix, const ScansEntry& entry);

// The number of runs (blocks) in a result file: each begins with its parameters report. 0 when
// the file cannot be read.
int32_t ResultFileBlocks(const std::string& path);

}  // namespace dualtask::bids
