#pragma once

// The run's rows as the dataset holds them, read from the event list: one row per memory search
// trial, one per second of tracking, one per tracking step of the cursor trace.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "recording/event_list.h"
#include "recording/presented_event_times.h"
#include "recording/presented_onsets.h"

namespace dualtask::bids {

struct TrialRow {
  int32_t trial = 0;  // the result's trial number
  double onset = 0;   // probe onset, timer seconds since the run's start
  // How long the probe was shown: from its refresh to the one that hid it; none when the run
  // ended first.
  std::optional<double> duration;
  // A presented run: refreshes the probe's frame came after the one it was meant for.
  std::optional<int64_t> refreshes_late;
  int32_t probe = 0;  // the digit shown, 1..9
  bool in_memory_set = false;
  int32_t answer_class = 0;             // 0 MISS2, 1 HIT, 2 CR, 3 FA, 4 MISS1
  std::optional<bool> response_yes;     // none for a trial without a valid answer
  std::optional<double> response_time;  // seconds from onset to the answer
  std::optional<char> key;              // the response character that answered
  int32_t nominal_score = 0;
  int32_t score = 0;
  int32_t tracking_errors = 0;  // boundary errors of the tracking task so far
};

struct SecondRow {
  double time = 0;            // the second's end, timer seconds
  uint32_t second = 0;        // seconds of tracking elapsed
  std::optional<double> aae;  // mean absolute deviation, pixels; none without samples
  std::optional<double> rms;  // root mean square deviation, pixels
  int32_t errors = 0;         // boundary errors within the second
  uint32_t samples = 0;       // tracking steps within the second
};

struct TraceRow {
  double time = 0;
  int32_t cursor_offset = 0;
  int32_t input_offset = 0;
};

// "HIT", "CR", "FA", "MISS1", "MISS2"; "unclassified" for any other code.
const char* AnswerClassLabel(int32_t answer_class);

// A trial is the latest probe onset before its result. The key is the latest valid response
// since that onset (the one that was classified); a result without one (MISS2) has no response.
// With `presented` (which must fit the events), each probe's onset is its presented one, and the
// response time counts from it.
std::vector<TrialRow> CollectTrialRows(const EventList& events,
                                       const std::array<int32_t, 4>& memory_set,
                                       const PresentedOnsets* presented = nullptr);
// A row per completed second, with the boundary-error segments of that second added in.
std::vector<SecondRow> CollectSecondRows(const EventList& events);
// The same from records in their order, as a result file's reader gives them back.
std::vector<SecondRow> CollectSecondRows(std::span<const EventRecord> records);
std::vector<TraceRow> CollectTraceRows(const EventList& events);

}  // namespace dualtask::bids
