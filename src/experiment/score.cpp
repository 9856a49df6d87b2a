#include "experiment/form1.h"
#include "experiment/score_bar.h"

namespace dualtask {

int32_t TForm1::NetCorrectAnswers() const {
  return (state.CorrectRejectionCount + state.HitCount) -
         (state.IncorrectCount + state.MissingCount + state.FalseAlarmCount);
}

int32_t TForm1::ComputeScore() const {
  // 32-bit arithmetic, wrapping as the counters' type does.
  const uint32_t points =
      static_cast<uint32_t>(PointsPerAnswer) * static_cast<uint32_t>(NetCorrectAnswers());
  const uint32_t penalty = static_cast<uint32_t>(TrackingErrorPenalty) * state.TrackingErrors;
  return static_cast<int32_t>(points - penalty);
}

void TForm1::PrepareScoreBar() {
  state.CurrentScore = 0;
  state.NominalScoreSoFar = 0;
  TrackingErrorPenalty = 2;
  PointsPerAnswer = 1;
  const ScoreBounds bounds = ScoreBoundsFor(CurrentRunDuration());
  ScoreUpperBound = bounds.upper;
  ScoreLowerBound = bounds.lower;
  NominalScore = bounds.nominal;
  imgScore.width = bounds.bar_width;
  imgScore.left = Width - bounds.bar_width - 10;
  imgScore.top = 10;
  // A new picture for every run, made here so that redrawing it each second allocates nothing.
  Score.width = bounds.bar_width;
  Score.height = imgScore.height;
  Score.pixels.assign(static_cast<std::size_t>(Score.width) * Score.height, kScoreBlack);
  WindowChanged();
}

void TForm1::UpdateScore() {
  state.CurrentScore = ComputeScore();
  state.NominalScoreSoFar =
      NominalScoreSoFarFor(NominalScore, state.SecondsElapsed, CurrentRunDuration());
  if (ShowScores) DrawScoreBar();
}

void TForm1::DrawScoreBar() {
  if (!ShowScores) return;
  PaintScoreBar(Score, NominalScore, state.NominalScoreSoFar, state.CurrentScore);
  imgScore.visible = true;
  WindowChanged();
}

}  // namespace dualtask
