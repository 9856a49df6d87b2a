#include "experiment/form1.h"
#include "experiment/score_bar.h"

namespace dualtask {

int32_t TForm1::ComputeScore() const {
  return RunScore.Compute(MemoryTask.counts.net_correct(), TrackingTask.errors.count);
}

void TForm1::PrepareScoreBar() {
  RunScore.Prepare(CurrentRunDuration(), View.score_bar.height);
  View.score_bar.width = RunScore.bitmap().width;
  View.score_bar.left = Width - View.score_bar.width - 10;
  View.score_bar.top = 10;
  WindowChanged();
}

void TForm1::UpdateScore() {
  RunScore.Track(ComputeScore(),
                 NominalScoreSoFarFor(RunScore.nominal(), TrackingTask.updates.seconds_elapsed,
                                      CurrentRunDuration()));
  if (ShowScores) DrawScoreBar();
}

void TForm1::DrawScoreBar() {
  if (!ShowScores) return;
  RunScore.Paint(RunScore.nominal_so_far(), RunScore.current());
  View.score_bar.visible = true;
  WindowChanged();
}

}  // namespace dualtask
