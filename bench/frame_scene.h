#pragma once

// The participant's picture in the middle of a run, drawn at 1280 x 1024 as the presented back
// ends draw it for every changed frame: shared by the X Present and Wayland benchmarks.

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <memory>

#include "experiment/headless_session.h"
#include "experiment/qt/experiment_picture.h"

namespace dualtask {
namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 1024;

// A run's picture in its middle with a probe up, score bar shown.
struct Scene {
  std::unique_ptr<HeadlessSession> session;
  // The session's picture, with the score bar's pixels of the session's own.
  TaskView view;
  ExperimentFonts fonts;

  Scene() {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (QCoreApplication::instance() == nullptr) {
      static int argc = 1;
      static char name[] = "dualtask-bench";
      static char* argv[] = {name, nullptr};
      new QGuiApplication(argc, argv);
    }
    fonts = ExperimentFonts::Standard();
    HeadlessSettings settings;
    settings.exercise_duration = 0;
    settings.dual_task_duration = 60;
    settings.show_scores = true;
    session = std::make_unique<HeadlessSession>(settings);
    session->Start();
    view = session->experiment().view();
    view.digit.visible = true;
    view.digit.caption = "7";
  }
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

void Draw(uint8_t* pixels, int stride, Scene& scene, int step) {
  QImage image(pixels, kWidth, kHeight, stride, QImage::Format_RGB32);
  QPainter painter(&image);
  // The cursor moves each frame, as it does every tracking step.
  scene.view.cursor.left = 400 + step % 200;
  PaintExperiment(painter, QRect(0, 0, kWidth, kHeight), scene.view, scene.fonts);
}

}  // namespace
}  // namespace dualtask
