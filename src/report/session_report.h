#pragma once

// The one-page report of a run: what the operator wants to see at a glance when a run has ended,
// computed from the run's event list (or from the event file of a run recorded earlier). The model
// holds numbers only; report/qt/report_painter.h draws it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "recording/event_list.h"

namespace dualtask::report {

// Answer classes as the trial results carry them, with one slot for codes outside 0..4.
enum AnswerClassIndex : int {
  kMiss2 = 0,
  kHit = 1,
  kCorrectRejection = 2,
  kFalseAlarm = 3,
  kMiss1 = 4,
  kUnclassified = 5,
  kAnswerClassCount = 6,
};
const char* AnswerClassLabel(int answer_class);

struct ReportHeader {
  std::string participant;  // the user id
  std::string session;      // the file name parts that tell runs apart ("07T3 DL")
  std::string date_time;    // when the run started, as text
  int32_t run_number = 0;
  double duration_seconds = 0;   // measured: run finished minus run started
  int32_t nominal_duration = 0;  // the duration the run was set to, s
  double lambda = 0;
  double gain = 0;
  uint32_t refresh_rate = 0;      // Hz
  int32_t maximum_deviation = 0;  // pixels from the centre to either boundary
  std::array<int32_t, 4> memory_set{};
  int32_t score = 0;
  int32_t nominal_score = 0;
  // The display back end's name; empty when not known (files recorded earlier).
  std::string display_back_end;
  // Whether its refresh events are locked to the monitor; nullopt when not known.
  std::optional<bool> display_locked;
  // A simulated participant played the run, not a person: the page says so above everything.
  bool simulated = false;
  // The build of the program that recorded the run ("1.0-57 (commit 1a2b3c4d5e6f)"); empty when
  // not known.
  std::string program_build;
  // Why the page may not show the whole run (a file cut short, a run without its end): each is
  // shown on the page under the title.
  std::vector<std::string> warnings;
};

struct OffsetSample {  // one tracking step's cursor offset
  double time;
  int32_t offset;
};
struct SecondSample {  // one completed second of tracking
  double time;
  double aae;  // mean absolute deviation, pixels
  double rms;  // root mean square deviation, pixels
  int32_t errors;
  int32_t samples;
};
struct BoundaryError {
  double time;
  int side;  // -1 left, +1 right, 0 not known (movements were not recorded)
};
struct TrialMark {
  int32_t number = 0;
  int32_t answer_class = 0;  // 0..4 as recorded; anything else counts as unclassified
  int32_t probe = 0;         // the digit shown; 0 when no onset preceded the result
  double onset = 0;          // timer seconds
  double result_time = 0;
  // Milliseconds from onset to result; nullopt for a MISS2 or a result without onset.
  std::optional<double> reaction_ms;
};
struct ClassSummary {
  int32_t count = 0;
  std::optional<double> mean_reaction_ms;
};
struct UpdateInterval {
  double time;      // the end of the interval
  double interval;  // seconds
};

// The timer's own account of the run. Filled from the operator log's registered timing errors
// until the timer keeps a summary of its own.
struct TimingFacts {
  std::optional<int64_t> missed_refreshes;  // refreshes the timer did not see in time
  std::optional<int64_t> late_updates;      // updates that came one or more refreshes late
  std::optional<double> largest_gap;        // s between two updates, as the timer measured it
  std::string source;                       // where the counts come from, for the page
  // Refreshes the timer delivered after their frame had ended (it woke or was handed back late),
  // and the largest lateness of one, in s; not recorded in logs from before the timer caught up.
  std::optional<int64_t> caught_up;
  std::optional<double> largest_lateness;
};

struct SessionReport {
  ReportHeader header;

  // Tracking. `offsets` is filled only when the movements were recorded; `seconds` always.
  bool movements_recorded = false;
  std::vector<OffsetSample> offsets;
  std::vector<SecondSample> seconds;
  std::vector<BoundaryError> errors;
  std::vector<int32_t> errors_per_minute;  // one entry per started minute of the run

  // Memory search.
  std::vector<TrialMark> trials;
  std::array<ClassSummary, kAnswerClassCount> classes{};
  // HIT over the trials whose probe was in the memory set; nullopt without such trials.
  std::optional<double> hit_rate;
  double answer_deadline_ms = 0;  // probe plus answer window: where a MISS2 is marked

  // Timing. With recorded movements every update's interval; otherwise the mean interval of each
  // second (`intervals_are_means`).
  std::vector<UpdateInterval> update_intervals;
  bool intervals_are_means = false;
  double nominal_update_interval = 0;  // two refresh periods, s
  std::optional<double> largest_interval;
  int32_t late_intervals = 0;  // intervals more than half a refresh period over the nominal one
  TimingFacts timing;
};

// What the event list does not hold.
struct ReportInputs {
  ReportHeader header;  // all but duration_seconds, which the events give
};

// Computes the report of one run from its events in recorded order (numbered 1..n in the list; the
// vector holds them from index 0).
SessionReport BuildSessionReport(const ReportInputs& inputs,
                                 const std::vector<EventRecord>& events);
SessionReport BuildSessionReport(const ReportInputs& inputs, const EventList& events);

// Counts the timer's registered errors in an operator log's text.
TimingFacts TimingFactsFromLog(const std::string& log_text);

}  // namespace dualtask::report

namespace dualtask::report {

// The header's lines as the page shows them, label and value, in order. The saved picture carries
// them too (as text entries of the PNG), so scripts and tests read them without recognising text.
struct HeaderField {
  std::string label;
  std::string value;
};
std::vector<HeaderField> HeaderFields(const SessionReport& report);

}  // namespace dualtask::report
