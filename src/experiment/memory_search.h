#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "core/extended.h"
#include "core/host.h"
#include "core/response_stamp.h"
#include "experiment/answer_window.h"
#include "experiment/event_recorder.h"
#include "experiment/task_random.h"
#include "experiment/task_view.h"
#include "recording/onset_observer.h"
#include "recording/run_counters.h"

namespace dualtask {

// Where a run's trial stands: its phase, the refreshes the phase has left, the probe and how the
// trial was answered so far.
struct TrialState {
  int32_t phase = 0;      // TrialPhaseCode
  int32_t countdown = 0;  // refreshes left in the phase; 0: none running
  int32_t probe_digit = 0;
  int32_t answer_class = 0;  // AnswerClass; kMiss2 until an answer counts
  bool answered = false;
  // Refreshes from a probe's onset before an answer can count.
  int32_t earliest_answer_countdown = 0;
};

// The memory search task: the memory set, the trials' phases (probe, answer, feedback, pause)
// paced by refreshes, the answers judged against the trial and counted. It shows the probe and the
// feedback in the task's picture, records its events and notes their onsets.
class MemorySearch {
 public:
  // The score and tracking errors a trial's result record carries, as they stand.
  struct ResultScores {
    int32_t nominal_so_far = 0;
    int32_t score = 0;
    uint32_t tracking_errors = 0;
  };
  struct Links {
    Host* host = nullptr;
    TaskView* view = nullptr;
    TaskRandom* random = nullptr;
    EventRecorder* recorder = nullptr;
    OnsetObserver* onsets = nullptr;  // none: nobody
    const bool* exercise = nullptr;   // the run is the exercise (the onsets say so)
    // The run's clock for what is recorded.
    std::function<double()> elapsed;
    std::function<ResultScores()> scores;
  };
  explicit MemorySearch(Links links);

  // Seeds the session's generator with `seed` and draws four different digits 1..9.
  std::array<int32_t, 4> ChooseMemorySet(uint32_t seed);
  // A run begins at `refresh_rate` Hz: no trial counted yet.
  void StartRun(uint32_t refresh_rate);
  // One refresh moves the trial's phase on. False: a trial was due to start while a stop was
  // requested, so the run ends here.
  bool AdvancePhase(bool stop_requested);
  // After the refresh's phase moved on: the answer window learns of the refresh, seen at
  // `seconds` on the run clock.
  void TimeAnswerWindow(Extended seconds);
  // A new trial's probe. False: a stop was requested, so no trial starts and the run ends.
  bool PresentProbe(bool stop_requested);
  // The run's first probe waits for the first refresh, as every later probe comes at one: a
  // picture presented at the refresh then has the whole refresh to reach the screen on time.
  void PresentProbeAtNextRefresh();
  // An answer (ResponseInput's codes); `stamp` is when its input was stamped, if known.
  void Answer(char code, ResponseStamp stamp = {});

  std::array<int32_t, 4> memory_set{};
  TrialState trial;
  AnswerCounts counts;
  // When the trial's answer window opened: answers are judged by their stamps against it.
  AnswerWindow answer_timing;

 private:
  void HideProbe();
  void CloseAnswerWindow();
  void ShowFeedback();
  void EndFeedback();
  int32_t ClassifyAnswer(bool yes);
  void RegisterTrialResult();
  bool AnswerWindowIsOpen() const;
  void WindowChanged();

  Links links_;
  uint32_t refresh_rate_ = 0;
};

}  // namespace dualtask
