#include "experiment/form1.h"
#include "experiment/score_bar.h"

namespace dualtask {

int32_t TForm1::NetCorrectAnswers() const {
  return (state.CorrectRejectionCount + state.HitCount) -
         (state.IncorrectCount + state.MissingCount + state.FalseAlarmCount);
}

int32_t TForm1::ComputeScore() const {
  return RunScore.Compute(NetCorrectAnswers(), state.TrackingErrors);
}

void TForm1::PrepareScoreBar() {
  state.CurrentScore = 0;
  state.NominalScoreSoFar = 0;
  RunScore.Prepare(CurrentRunDuration(), View.score_bar.height);
  View.score_bar.width = RunScore.bitmap().width;
  View.score_bar.left = Width - View.score_bar.width - 10;
  View.score_bar.top = 10;
  WindowChanged();
}

void TForm1::UpdateScore() {
  state.CurrentScore = ComputeScore();
  state.NominalScoreSoFar =
      NominalScoreSoFarFor(RunScore.nominal(), state.SecondsElapsed, CurrentRunDuration());
  if (ShowScores) DrawScoreBar();
}

void TForm1::DrawScoreBar() {
  if (!ShowScores) return;
  RunScore.Paint(state.NominalScoreSoFar, state.CurrentScore);
  View.score_bar.visible = true;
  WindowChanged();
}

}  // namespace dualtask
