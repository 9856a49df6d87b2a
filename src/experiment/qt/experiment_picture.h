#pragma once

#include <QFont>
#include <QPainter>
#include <string>

#include "experiment/task_view.h"

namespace dualtask {

// The participant's picture of the task's view: white shapes on black, the probe digit, the
// feedback word, the exercise banner, the score bar. Drawn by the window itself, or off-screen for
// a presented frame.
struct ExperimentFonts {
  QFont digit;
  QFont feedback;
  QFont banner;
  static ExperimentFonts Standard();
};

void PaintExperiment(QPainter& painter, const QRect& area, const TaskView& view,
                     const ExperimentFonts& fonts);

// What the picture shows, as a key: two views with equal keys draw the same picture.
std::string PictureKey(const TaskView& view);
// The score bar's pixels while it is shown; 0 while it is not.
uint64_t ScoreBarFingerprint(const TaskView& view);

// True when the picture shows a probe digit that the previous picture (key) did not.
bool ShowsNewProbe(const TaskView& view, const std::string& previous_key);

}  // namespace dualtask
