/*
 * Scores the run from its net correct answers and tracking errors, and sizes, places and repaints
 * the bar that shows it.
 */
#include "experiment/score_bar.h"
#include "experiment/session.h"

namespace dualtask {

int32_t Session::ComputeScore() const {
  return score_.Compute(memory_search_.counts.net_correct(), tracking_.errors.count);
}

void Session::PrepareScoreBar() {
  score_.Prepare(settings_.CurrentRunDuration(), view_.score_bar.height);
  view_.score_bar.width = score_.bitmap().width;
  // Needs the width set just above: 169 wide in an 800-pixel window gives left 621, a 10-pixel
  // right margin.
  view_.score_bar.left = window_.width - view_.score_bar.width - 10;
  view_.score_bar.top = 10;
  WindowChanged();
}

void Session::UpdateScore() {
  // Tracked even with scores hidden; DrawScoreBar paints these stored values.
  score_.Track(ComputeScore(),
               NominalScoreSoFarFor(score_.nominal(), tracking_.updates.seconds_elapsed,
                                    settings_.CurrentRunDuration()));
  if (settings_.show_scores) DrawScoreBar();
}

void Session::DrawScoreBar() {
  if (!settings_.show_scores) return;
  score_.Paint(score_.nominal_so_far(), score_.current());
  view_.score_bar.visible = true;
  WindowChanged();
}

}  // namespace dualtask
