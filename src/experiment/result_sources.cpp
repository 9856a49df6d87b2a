/*
 * Gathers the session's settings, score, tracking, timer and desktop state into the one structure
 * that the journal and the result writers work from. The session takes it before the run, at its
 * start and at its end, so each copy holds the values of its moment. The event list and the host
 * go in as pointers and must outlive it. Markers and presented onsets are added by the run's end,
 * not here.
 */
#include "experiment/session.h"
#include "params/parameter_store.h"
#include "timing/hp_video_timer.h"
#include "timing/hp_video_timer_thread.h"

namespace dualtask {

ResultSources Session::CollectResultSources() const {
  ResultSources s;
  s.events = &recorder_.list();
  s.program_folder = env_.program_folder;
  if (env_.scripted_start) s.parameter_store = params::CurrentStoreName();
  s.user_id = settings_.user_id;
  s.run_tag = settings_.RunTag();
  s.training = settings_.training;
  s.score_tag = settings_.ScoreTag();
  s.run_number = settings_.run_number;
  s.maximum_deviation = tracking_.cursor.maximum_deviation;
  s.tracking_task_width = settings_.tracking_task_width;
  s.refresh_rate = status_.refresh_rate;
  if (env_.host != nullptr) {
    const ScreenArea area = env_.host->ParticipantScreen();
    s.screen = {area.width, area.height};
  }
  s.run_duration = settings_.CurrentRunDuration();
  s.score_lower_bound = score_.lower_bound();
  s.score_upper_bound = score_.upper_bound();
  s.nominal_score = score_.nominal();
  s.points_per_answer = score_.points_per_answer();
  s.tracking_error_penalty = score_.tracking_error_penalty();
  s.lambda = tracking_.pace.lambda;
  s.gain = tracking_.pace.gain;
  s.memory_set = memory_search_.memory_set;
  // Assigns the inherited counter part in one go and leaves the fields declared in ResultSources
  // itself as they are.
  static_cast<RunCounters&>(s) = Counters();
  s.session_id = settings_.session_id;
  s.remember_movements = settings_.remember_movements;
  s.simulated = env_.simulated_participant;
  if (timer_ != nullptr) {
    const timing::TimingSummary summary = timer_->Summary();
    s.display_back_end = summary.backend;
    s.display_locked = summary.locked;
    if (!summary.backend.empty()) {
      // Caught-up refreshes are split from the rest: 1000 with 3 caught up gives 997 and 3.
      // Without a named back end the counts stay unset.
      s.refreshes =
          ResultSources::RefreshCounts{summary.refreshes - summary.caught_up, summary.caught_up,
                                       summary.missed, summary.largest_lateness_s};
    }
    s.server_vblanks = summary.server_vblanks;
  }
  s.compositor = desktop_.compositor;
  s.through_compositor = desktop_.through_compositor;
  s.now = env_.now ? env_.now() : 0;
  s.host = env_.host;
  return s;
}

}  // namespace dualtask
