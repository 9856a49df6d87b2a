#include "experiment/result_sources.h"

#include "experiment/form1.h"
#include "timing/hp_video_timer.h"
#include "timing/hp_video_timer_thread.h"

namespace dualtask {

ResultSources CollectResultSources(const TForm1& form) {
  const AnswerCounts& answers = form.MemoryTask.counts;
  const Tracking& tracking = form.TrackingTask;
  ResultSources s;
  s.events = &form.Recorder.list();
  s.program_folder = form.env.program_folder;
  s.user_id = form.UserId;
  s.run_tag = form.RunTag();
  s.training = form.Training;
  s.score_tag = form.ScoreTag();
  s.run_number = form.RunNumber;
  s.maximum_deviation = tracking.cursor.maximum_deviation;
  s.tracking_task_width = form.TrackingTaskWidth;
  s.refresh_rate = form.RefreshRate;
  if (form.env.host != nullptr) {
    const ScreenArea area = form.env.host->ParticipantScreen();
    s.screen = {area.width, area.height};
  }
  s.run_duration = form.CurrentRunDuration();
  s.score_lower_bound = form.RunScore.lower_bound();
  s.score_upper_bound = form.RunScore.upper_bound();
  s.nominal_score = form.RunScore.nominal();
  s.points_per_answer = form.RunScore.points_per_answer();
  s.tracking_error_penalty = form.RunScore.tracking_error_penalty();
  s.lambda = tracking.pace.lambda;
  s.gain = tracking.pace.gain;
  s.memory_set = form.MemoryTask.memory_set;
  s.final_score = form.ComputeScore();
  s.trials_done = answers.trials_done;
  s.memory_errors = answers.memory_errors;
  s.hit_count = answers.hit;
  s.false_alarm_count = answers.false_alarm;
  s.correct_rejection_count = answers.correct_rejection;
  s.incorrect_count = answers.incorrect;
  s.missing_count = answers.missing;
  s.unclassified_count = answers.unclassified;
  s.tracking_errors = tracking.errors.count;
  s.inter_error_sum = tracking.errors.inter_error_sum;
  s.inter_error_square_sum = tracking.errors.inter_error_square_sum;
  s.session_id = form.SessionId;
  s.remember_movements = form.RememberMovements;
  s.simulated = form.env.simulated_participant;
  if (form.HPVideoTimer1 != nullptr) {
    const timing::TimingSummary summary = form.HPVideoTimer1->Summary();
    s.display_back_end = summary.backend;
    s.display_locked = summary.locked;
    if (!summary.backend.empty()) {
      s.refreshes = ResultSources::RefreshCounts{summary.refreshes - summary.caught_up,
                                                 summary.caught_up, summary.missed,
                                                 summary.largest_lateness_s};
    }
  }
  s.now = form.env.now ? form.env.now() : 0;
  s.host = form.env.host;
  return s;
}

}  // namespace dualtask
