#pragma once

// The one way out of a session for what happens at a known moment of a run: run start and end,
// probe onsets, answers, boundary errors, feedback. An observer (the trigger markers) learns of
// each onset right after the session has recorded it, and keeps its own record of the run.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/extended.h"
#include "recording/presented_onsets.h"

namespace dualtask {

enum class OnsetKind : uint8_t {
  kRunStart,
  kRunEnd,
  kProbe,             // a probe digit appeared
  kAnswer,            // an answer that counted, registered as the trial's result
  kAnswerNotCounted,  // too early, a second answer, after the answer window
  kBoundaryError,
  kFeedbackStart,  // "FOUT" or "SNELLER" appeared
  kFeedbackEnd,
};

struct OnsetFacts {
  OnsetKind kind = OnsetKind::kRunStart;
  Extended seconds = 0;  // the run time the session recorded for the onset
  bool exercise = false;
  int32_t digit = 0;  // kProbe: the digit shown
  bool in_memory_set = false;
  bool yes = false;  // kAnswer, kAnswerNotCounted: a yes answer
  // The onset on the monotonic clock (CLOCK_MONOTONIC ns) when it is known apart from the moment
  // the observer learns of it: an answer's input stamp. 0: the onset is now.
  int64_t monotonic_ns = 0;
};

// One marker of a run as it went out (or did not).
struct MarkerRow {
  uint8_t code = 0;
  std::string what;  // the marker's name, e.g. "probe_in_set"
  bool sent = false;
  std::string fault;       // why it was not sent, e.g. "device busy"; empty when sent
  double onset_s = 0;      // run time of the onset it marks
  double written_s = 0;    // run time the write returned (0 when not sent)
  double monotonic_s = 0;  // the system's monotonic clock when the write returned
  double delay_s = 0;      // from the onset to the write's return
};

// The markers of the real run, for its exports.
struct RunMarkers {
  bool in_use = false;  // a marker output was open for the run
  std::string output;   // e.g. "serial /dev/ttyUSB1"
  std::vector<MarkerRow> rows;
  uint32_t not_sent = 0;  // markers due that did not go out (a failed or busy port)
  // The session's exercise run before it went to the same output, in the exercise's own run time.
  std::vector<MarkerRow> exercise_rows;
};

// The real run's markers as they settle (written, or given up), for its journal while the run
// goes on. Read on the journal writer's thread.
class MarkerFeed {
 public:
  virtual ~MarkerFeed() = default;
  // Where the markers go (RunMarkers::output).
  virtual std::string Output() const = 0;
  // The exercise run's markers (RunMarkers::exercise_rows).
  virtual std::vector<MarkerRow> ExerciseRows() const = 0;
  // Appends the run's markers that settled since the last call, in the order they were due; the
  // first one still on its way and all after it wait for a later call.
  virtual void TakeSettled(std::vector<MarkerRow>& rows) = 0;
  // Main thread, at the run's end: waits up to `limit` until every marker due has settled.
  virtual void Settle(std::chrono::milliseconds limit) = 0;
};

// What keeps a session from starting with its observer.
struct OnsetStartProblem {
  std::string text;  // empty: ready
  // The observer can be left out: the operator may choose to go on without it. Otherwise (a
  // refused setting) the session cannot start.
  bool may_go_on_without = false;
};

class OnsetObserver {
 public:
  virtual ~OnsetObserver() = default;
  // Main thread, before the session's first run (again after a refusal): opens what the observer
  // needs.
  virtual OnsetStartProblem PrepareSession() = 0;
  // The operator chose to go on without the observer's output.
  virtual void GoOnWithout() = 0;
  // On the thread that handles the onset, right after it was recorded. Never blocks, never
  // allocates.
  virtual void Onset(const OnsetFacts& facts) noexcept = 0;
  // Main thread, after the real run's last onset: the run's record (waiting briefly for the last
  // writes), its summary in the operator log.
  virtual RunMarkers FinishRun() = 0;
  // Main thread, as the real run's journal is opened before its first onset: the run's markers
  // from here on; none without an open output.
  virtual std::shared_ptr<MarkerFeed> FeedFromHere() { return nullptr; }
  // Main thread, after FinishRun: the real run's presented probe onsets; none when the frames
  // were not presented.
  virtual PresentedOnsets TakePresentedOnsets() { return {}; }
};

inline void NoteOnset(OnsetObserver* observer, const OnsetFacts& facts) noexcept {
  if (observer != nullptr) observer->Onset(facts);
}

}  // namespace dualtask
