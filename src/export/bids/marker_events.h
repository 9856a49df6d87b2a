#pragma once

// The run's markers as the dataset's event file: one row per marker due, in the order they were
// due, with the code a recorder saw (or would have seen) and when it went out. The session's
// exercise run, whose markers the recorder saw as well, gets an event file of its own beside the
// run's ("acq-exercise"), with onsets in the exercise's own run time.

#include <string>
#include <vector>

#include "export/bids/json_text.h"
#include "recording/run_markers.h"

namespace dualtask::bids {

std::string MarkerEventTable(const std::vector<MarkerRow>& rows);
// `exercise`: the sidecar of the exercise run's event file.
JsonValue MarkerEventSidecar(const RunMarkers& markers, bool exercise = false);
// The descriptions of the columns that say how each marker went out (sent, write_time,
// write_clock, delay).
void AddMarkerWriteColumns(JsonValue& sidecar, const std::vector<MarkerRow>& rows, bool exercise);
// The run sidecar's account of the markers (an event file's sidecar holds only its columns).
void AddMarkerCounts(const RunMarkers& markers, JsonValue& sidecar);

}  // namespace dualtask::bids
