#pragma once

// Every run's event file in the dataset: what the participant saw and did, one row each, in time
// order: the probes (shown until hidden), the answers as they came, the feedback words and the
// tracking task's boundary errors. When a marker output was open, the markers are rows of their
// own, as they went out, with the columns that say how.

#include <string>

#include "export/bids/json_text.h"
#include "recording/event_list.h"
#include "recording/onset_observer.h"
#include "recording/presented_onsets.h"

namespace dualtask::bids {

struct RunEventSources {
  const EventList* events = nullptr;
  uint32_t refresh_rate = 0;
  // The presented onsets, when they fit the run (the probes' onsets are then theirs).
  const PresentedOnsets* presented = nullptr;
  // Markers in use: their rows join the table.
  const RunMarkers* markers = nullptr;
};

std::string RunEventTable(const RunEventSources& sources);
JsonValue RunEventSidecar(const RunEventSources& sources);

}  // namespace dualtask::bids
