#pragma once

// The run's markers as the dataset's event file: one row per marker due, in the order they were
// due, with the code a recorder saw (or would have seen) and when it went out.

#include <string>

#include "export/bids/json_text.h"
#include "recording/onset_observer.h"

namespace dualtask::bids {

std::string MarkerEventTable(const RunMarkers& markers);
JsonValue MarkerEventSidecar(const RunMarkers& markers);
// The run sidecar's account of the markers (an event file's sidecar holds only its columns).
void AddMarkerCounts(const RunMarkers& markers, JsonValue& sidecar);

}  // namespace dualtask::bids
