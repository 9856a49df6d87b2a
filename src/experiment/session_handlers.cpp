#include "core/response_stamp.h"
#include "experiment/handler_guard.h"
#include "experiment/session.h"
#include "recording/journal/journal_format.h"

namespace dualtask {

void Session::OnRefresh(Extended seconds) {
  RunHandler(env.host, [&] {
    ++TrackingTask.updates.refreshes_since_update;
    if (!MemoryTask.AdvancePhase(status.stop_requested)) StopRun();
    MemoryTask.TimeAnswerWindow(seconds >= 0 ? seconds : Elapsed());
  });
}

void Session::OnUpdate(int32_t periods_left) {
  RunHandler(env.host, [&] {
    if (!status.input_enabled) return;
    ++TrackingTask.updates.number;
    if (TrackingTask.Update(Elapsed())) {
      // Never clears a stop that Escape or a full event list requested earlier.
      if (TrackingTask.updates.seconds_elapsed >= settings.CurrentRunDuration()) {
        status.stop_requested = true;
      } else {
        UpdateScore();
      }
    }
    WindowChanged();
    TrackingTask.CheckRefreshCount(periods_left);
  });
}

void Session::OnResponse(char code, ResponseStamp stamp) {
  RunHandler(env.host, [&] {
    if (status.input_enabled) MemoryTask.Answer(code, stamp);
  });
}

// Escape ends a run at the next trial start; outside a run it does nothing, and it is never an
// answer.
void Session::OnStopRequest() {
  RunHandler(env.host, [&] {
    if (status.input_enabled && Timer->Enabled()) status.stop_requested = true;
  });
}

void Session::PublishToJournal() {
  if (!journal_.Open()) return;
  const AnswerCounts& answers = MemoryTask.counts;
  const TrackingErrors& errors = TrackingTask.errors;
  journal::Counters counters;
  counters.trials_done = answers.trials_done;
  counters.memory_errors = answers.memory_errors;
  counters.hit_count = answers.hit;
  counters.false_alarm_count = answers.false_alarm;
  counters.correct_rejection_count = answers.correct_rejection;
  counters.incorrect_count = answers.incorrect;
  counters.missing_count = answers.missing;
  counters.unclassified_count = answers.unclassified;
  counters.final_score = ComputeScore();
  counters.tracking_errors = errors.count;
  counters.inter_error_sum = errors.inter_error_sum;
  counters.inter_error_square_sum = errors.inter_error_square_sum;
  journal_.PublishLastEvent(Recorder.list(), counters);
}

}  // namespace dualtask
