#include "experiment/result_sources.h"

#include "experiment/session.h"
#include "params/parameter_store.h"
#include "timing/hp_video_timer.h"
#include "timing/hp_video_timer_thread.h"

namespace dualtask {

ResultSources CollectResultSources(const Session& session) {
  const Tracking& tracking = session.TrackingTask;
  ResultSources s;
  s.events = &session.Recorder.list();
  s.program_folder = session.env.program_folder;
  if (session.env.scripted_start) s.parameter_store = params::CurrentStoreName();
  s.user_id = session.settings.user_id;
  s.run_tag = session.settings.RunTag();
  s.training = session.settings.training;
  s.score_tag = session.settings.ScoreTag();
  s.run_number = session.settings.run_number;
  s.maximum_deviation = tracking.cursor.maximum_deviation;
  s.tracking_task_width = session.settings.tracking_task_width;
  s.refresh_rate = session.status.refresh_rate;
  if (session.env.host != nullptr) {
    const ScreenArea area = session.env.host->ParticipantScreen();
    s.screen = {area.width, area.height};
  }
  s.run_duration = session.settings.CurrentRunDuration();
  s.score_lower_bound = session.RunScore.lower_bound();
  s.score_upper_bound = session.RunScore.upper_bound();
  s.nominal_score = session.RunScore.nominal();
  s.points_per_answer = session.RunScore.points_per_answer();
  s.tracking_error_penalty = session.RunScore.tracking_error_penalty();
  s.lambda = tracking.pace.lambda;
  s.gain = tracking.pace.gain;
  s.memory_set = session.MemoryTask.memory_set;
  static_cast<RunCounters&>(s) = session.Counters();
  s.session_id = session.settings.session_id;
  s.remember_movements = session.settings.remember_movements;
  s.simulated = session.env.simulated_participant;
  if (session.Timer != nullptr) {
    const timing::TimingSummary summary = session.Timer->Summary();
    s.display_back_end = summary.backend;
    s.display_locked = summary.locked;
    if (!summary.backend.empty()) {
      s.refreshes =
          ResultSources::RefreshCounts{summary.refreshes - summary.caught_up, summary.caught_up,
                                       summary.missed, summary.largest_lateness_s};
    }
    s.server_vblanks = summary.server_vblanks;
  }
  s.compositor = session.desktop.compositor;
  s.through_compositor = session.desktop.through_compositor;
  s.now = session.env.now ? session.env.now() : 0;
  s.host = session.env.host;
  return s;
}

}  // namespace dualtask
