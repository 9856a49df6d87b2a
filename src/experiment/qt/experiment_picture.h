#pragma once

#include <QFont>
#include <QPainter>
#include <string>

#include "experiment/session.h"

namespace dualtask {

// The participant's picture of the experiment model: white shapes on black, the probe digit, the
// feedback word, the exercise banner, the score bar. Drawn by the window itself, or off-screen for
// a presented frame.
struct ExperimentFonts {
  QFont digit;
  QFont feedback;
  QFont banner;
  static ExperimentFonts Standard();
};

void PaintExperiment(QPainter& painter, const QRect& area, const Session& model,
                     const ExperimentFonts& fonts);

// What the picture shows, as a key: two models with equal keys draw the same picture.
std::string PictureKey(const Session& model);
// The score bar's pixels while it is shown; 0 while it is not.
uint64_t ScoreBarFingerprint(const Session& model);

// True when the picture shows a probe digit that the previous picture (key) did not.
bool ShowsNewProbe(const Session& model, const std::string& previous_key);

}  // namespace dualtask
