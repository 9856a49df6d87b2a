#pragma once

// The one way out of a session for what happens at a known moment of a run: run start and end,
// probe onsets, answers, boundary errors, feedback. An observer (the trigger markers) learns of
// each onset right after the session has recorded it, and keeps its own record of the run.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/extended.h"
#include "recording/presented_onsets.h"
#include "recording/run_markers.h"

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
