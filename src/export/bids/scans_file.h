#pragma once

// The participant's (and session's) list of runs with the time each one was started.

#include <string>
#include <string_view>

#include "recording/event_list.h"

namespace dualtask::bids {

// "2024-02-29T09:05:03.042000": a wall-clock date-time (days since 1899-12-30, local time) in the
// form the dataset's acquisition times take; empty for a value outside years 1..9999.
std::string AcquisitionTimeText(DateTime when);

// Appends `beh_file` (relative to `folder`, e.g. "beh/sub-07_task-dualtask_run-1_beh.tsv") and its
// start time to `folder`/`prefix`_scans.tsv, creating the file with its header line when missing.
// `start` 0: the time is not known ("n/a"). A file that names `beh_file` already is left as it is.
// False when the file cannot be written.
bool AddScansRow(const std::string& folder, std::string_view prefix, std::string_view beh_file,
                 DateTime start);

}  // namespace dualtask::bids
