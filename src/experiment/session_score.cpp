/*
 * Derives the score from both tasks' counts and keeps the score bar in step with it.
 */
#include "experiment/score_bar.h"
#include "experiment/session.h"

namespace dualtask {

int32_t Session::ComputeScore() const {
  return RunScore.Compute(MemoryTask.counts.net_correct(), TrackingTask.errors.count);
}

void Session::PrepareScoreBar() {
  RunScore.Prepare(settings.CurrentRunDuration(), View.score_bar.height);
  View.score_bar.width = RunScore.bitmap().width;
  // A window 800 wide and a bar 30 wide give 760, a margin of 10 at the right.
  View.score_bar.left = window.width - View.score_bar.width - 10;
  View.score_bar.top = 10;
  WindowChanged();
}

void Session::UpdateScore() {
  // Tracked even with the bar hidden, since the memory task reads nominal_so_far for its result
  // scores.
  RunScore.Track(ComputeScore(),
                 NominalScoreSoFarFor(RunScore.nominal(), TrackingTask.updates.seconds_elapsed,
                                      settings.CurrentRunDuration()));
  if (settings.show_scores) DrawScoreBar();
}

void Session::DrawScoreBar() {
  if (!settings.show_scores) return;
  RunScore.Paint(RunScore.nominal_so_far(), RunScore.current());
  View.score_bar.visible = true;
  WindowChanged();
}

}  // namespace dualtask
