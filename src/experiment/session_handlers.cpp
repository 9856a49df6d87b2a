#include "core/response_stamp.h"
#include "experiment/handler_guard.h"
#include "experiment/session.h"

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

RunCounters Session::Counters() const {
  RunCounters counters;
  static_cast<AnswerCounts&>(counters) = MemoryTask.counts;
  counters.final_score = ComputeScore();
  const TrackingErrors& errors = TrackingTask.errors;
  counters.tracking_errors = errors.count;
  counters.inter_error_sum = errors.inter_error_sum;
  counters.inter_error_square_sum = errors.inter_error_square_sum;
  return counters;
}

void Session::PublishToJournal() {
  if (journal_.Open()) journal_.PublishLastEvent(Recorder.list(), Counters());
}

}  // namespace dualtask
