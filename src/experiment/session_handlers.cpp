#include "core/response_stamp.h"
#include "experiment/handler_guard.h"
#include "experiment/session.h"

namespace dualtask {

void Session::OnRefresh(Extended seconds) {
  RunHandler(env_.host, [&] {
    ++tracking_.updates.refreshes_since_update;
    if (!memory_search_.AdvancePhase(status_.stop_requested)) StopRun();
    memory_search_.TimeAnswerWindow(seconds >= 0 ? seconds : Elapsed());
  });
}

void Session::OnUpdate(int32_t periods_left) {
  RunHandler(env_.host, [&] {
    if (!status_.input_enabled) return;
    ++tracking_.updates.number;
    if (tracking_.Update(Elapsed())) {
      // Never clears a stop that Escape or a full event list requested earlier.
      if (tracking_.updates.seconds_elapsed >= settings_.CurrentRunDuration()) {
        status_.stop_requested = true;
      } else {
        UpdateScore();
      }
    }
    WindowChanged();
    tracking_.CheckRefreshCount(periods_left);
  });
}

void Session::OnResponse(char code, ResponseStamp stamp) {
  RunHandler(env_.host, [&] {
    if (status_.input_enabled) memory_search_.Answer(code, stamp);
  });
}

// Escape ends a run at the next trial start; outside a run it does nothing, and it is never an
// answer.
void Session::OnStopRequest() {
  RunHandler(env_.host, [&] {
    if (status_.input_enabled && timer_->Enabled()) status_.stop_requested = true;
  });
}

RunCounters Session::Counters() const {
  RunCounters counters;
  static_cast<AnswerCounts&>(counters) = memory_search_.counts;
  counters.final_score = ComputeScore();
  const TrackingErrors& errors = tracking_.errors;
  counters.tracking_errors = errors.count;
  counters.inter_error_sum = errors.inter_error_sum;
  counters.inter_error_square_sum = errors.inter_error_square_sum;
  return counters;
}

void Session::PublishToJournal() {
  if (journal_.Open()) journal_.PublishLastEvent(recorder_.list(), Counters());
}

}  // namespace dualtask
