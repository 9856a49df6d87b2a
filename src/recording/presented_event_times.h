#pragma once

// A presented run's probe records carry the moment the participant saw the probe: the completion
// of the frame that showed it, instead of the refresh event the session counted it at. Every file
// made from the event list (the event file, the memory search tables, the report, the dataset)
// then holds the same onset, and a response time counts from it. The session's end and a
// recovery from the journal put them in alike, so both make the same files.

#include <string>

#include "recording/event_list.h"
#include "recording/presented_onsets.h"

namespace dualtask {

// Why the presented onsets cannot stand for the run's probes: not one for each probe record, in
// order, with its digit at its refresh time (or at its presented time, once put in). Empty when
// they fit.
std::string PresentedOnsetsMismatch(const EventList& events, const PresentedOnsets& presented);

// Gives each probe record the presented onset of its probe when the run was presented as a
// whole. When the onsets do not fit the records, nothing changes but `presented`, which then
// keeps the refresh events with the reason. Putting them in twice changes nothing.
void PutPresentedOnsetsIntoEvents(EventList& events, PresentedOnsets& presented);

// The log's line on where a presented run's probe onsets came from; empty for a run whose frames
// were not presented.
std::string ProbeOnsetsLine(const PresentedOnsets& presented);

}  // namespace dualtask
