/*
 * Holds the constant table that ties each marker to its parameter key, event name and description,
 * to be walked as a whole or looked up by using the marker's value as the row index.
 */
#include "trigger/marker_table.h"

namespace dualtask::trigger {

namespace keys = params::keys;

namespace {

// Rows must follow the enumerators, which count from 0: kRunStart is 2 and so takes the third row.
// Swapped rows would still compile but give InfoOf the wrong key, and a forgotten row would leave
// null pointers at the end.
const std::array<MarkerInfo, kMarkerCount> kMarkers = {{
    {Marker::kExerciseStart, &keys::kTriggerExerciseStart, "exercise_start",
     "the exercise run started"},
    {Marker::kExerciseEnd, &keys::kTriggerExerciseEnd, "exercise_end", "the exercise run ended"},
    {Marker::kRunStart, &keys::kTriggerRunStart, "run_start", "the real run started"},
    {Marker::kRunEnd, &keys::kTriggerRunEnd, "run_end", "the real run ended"},
    {Marker::kProbeInSet, &keys::kTriggerProbeInSet, "probe_in_set",
     "a probe digit that is in the memory set appeared"},
    {Marker::kProbeOutOfSet, &keys::kTriggerProbeOutOfSet, "probe_out_of_set",
     "a probe digit that is not in the memory set appeared"},
    {Marker::kAnswerYes, &keys::kTriggerAnswerYes, "answer_yes",
     "a yes answer counted for the trial"},
    {Marker::kAnswerNo, &keys::kTriggerAnswerNo, "answer_no", "a no answer counted for the trial"},
    {Marker::kAnswerNotCounted, &keys::kTriggerAnswerNotCounted, "answer_not_counted",
     "an answer that did not count (too early, a second answer, outside the answer window)"},
    {Marker::kBoundaryError, &keys::kTriggerBoundaryError, "boundary_error",
     "the cursor reached a boundary of the tracking task"},
    {Marker::kFeedbackStart, &keys::kTriggerFeedbackStart, "feedback_start",
     "a feedback word (FOUT or SNELLER) appeared"},
    {Marker::kFeedbackEnd, &keys::kTriggerFeedbackEnd, "feedback_end",
     "the feedback word disappeared"},
}};

}  // namespace

std::span<const MarkerInfo> MarkerTable() {
  return kMarkers;
}

const MarkerInfo& InfoOf(Marker marker) {
  // The index is not range-checked, so `marker` must be one of the enumerators.
  return kMarkers[static_cast<std::size_t>(marker)];
}

}  // namespace dualtask::trigger
