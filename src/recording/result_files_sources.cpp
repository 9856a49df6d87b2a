/*
 * Gathers what the result files need from the form, its session state and its timer into one
 * ResultSources, so that the writers never touch the form. Most values are copied, but the event
 * list and the host are only pointed to: both must outlive the returned object, and the list must
 * stay unchanged until the files are written.
 */
#include "experiment/form1.h"
#include "recording/result_files.h"
#include "timing/hp_video_timer.h"
#include "timing/hp_video_timer_thread.h"

namespace dualtask {

ResultSources CollectResultSources(const TForm1& form) {
  const SessionState& state = form.state;
  ResultSources s;
  s.events = &state.event_list;
  s.program_folder = form.env.program_folder;
  s.user_id = form.UserId;
  s.run_tag = form.RunTag();
  s.training = form.Training;
  s.score_tag = form.ScoreTag();
  s.run_number = form.RunNumber;
  s.maximum_deviation = state.MaximumDeviation;
  s.tracking_task_width = form.TrackingTaskWidth;
  s.refresh_rate = state.RefreshRate;
  // Without a host the size stays at its default, and the parameters report prints "0x0 pixels".
  if (form.env.host != nullptr) {
    const ScreenArea area = form.env.host->ParticipantScreen();
    s.screen = {area.width, area.height};
  }
  s.run_duration = form.CurrentRunDuration();
  s.score_lower_bound = form.ScoreLowerBound;
  s.score_upper_bound = form.ScoreUpperBound;
  s.nominal_score = form.NominalScore;
  s.points_per_answer = form.PointsPerAnswer;
  s.tracking_error_penalty = form.TrackingErrorPenalty;
  s.lambda = state.Lambda;
  s.gain = state.Gain;
  s.memory_set = state.MemorySet;
  s.final_score = form.ComputeScore();
  s.trials_done = state.TrialsDone;
  s.memory_errors = state.MemoryErrors;
  s.hit_count = state.HitCount;
  s.false_alarm_count = state.FalseAlarmCount;
  s.correct_rejection_count = state.CorrectRejectionCount;
  s.incorrect_count = state.IncorrectCount;
  s.missing_count = state.MissingCount;
  s.unclassified_count = state.UnclassifiedCount;
  s.tracking_errors = state.TrackingErrors;
  s.inter_error_sum = state.InterErrorSum;
  s.inter_error_square_sum = state.InterErrorSquareSum;
  s.session_id = form.SessionId;
  s.remember_movements = form.RememberMovements;
  s.simulated = form.env.simulated_participant;
  if (form.HPVideoTimer1 != nullptr) {
    const timing::TimingSummary summary = form.HPVideoTimer1->Summary();
    s.display_back_end = summary.backend;
    s.display_locked = summary.locked;
    // An empty back end means the timer's figures are not known. The counts are then left unset,
    // because zeros would read as a run that lost no refresh.
    if (!summary.backend.empty()) {
      // The timer's total includes the refreshes caught up late, so these are taken off: 1000
      // refreshes with 3 caught up give 997 on time. The values must follow the field order of
      // RefreshCounts.
      s.refreshes = ResultSources::RefreshCounts{summary.refreshes - summary.caught_up,
                                                 summary.caught_up, summary.missed,
                                                 summary.largest_lateness_s};
    }
  }
  // With no clock set, the time of writing is 0.
  s.now = form.env.now ? form.env.now() : 0;
  s.host = form.env.host;
  return s;
}

}  // namespace dualtask
