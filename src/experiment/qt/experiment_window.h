#pragma once

#include <QImage>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <functional>
#include <memory>

#include "core/frame_presenter.h"
#include "core/input_event_times.h"
#include "core/surface_input.h"
#include "experiment/qt/experiment_picture.h"
#include "experiment/qt/experiment_presenter.h"
#include "experiment/session.h"

namespace dualtask {

// The participant's full-screen window. It paints the experiment model (white shapes on black, the
// probe digit, the feedback word, the exercise banner, the score bar) and forwards keys and mouse
// moves to it; all logic stays in Session. While the X Present display back end runs, its pictures
// are presented at the refresh instead (ExperimentPresenter) and Qt paints nothing into it.
class ExperimentWindow final : public QWidget {
 public:
  // `key_stamps` times the key answers.
  ExperimentWindow(Session*& model, std::unique_ptr<InputEventTimes> key_stamps);

  // Applies the model's placement and border when they changed, and schedules a repaint.
  void SyncFromModel();

  // The screen the model's placement counts from (the participant's); the primary until set.
  void SetParticipantScreen(QScreen* screen);

  // Learns of the presented probe frames and their completions (may be null).
  void SetOnsetLedger(OnsetLedger* ledger) { ledger_ = ledger; }
  // Presents the pictures at the refresh while a display back end that presents runs behind it
  // (may be null: Qt paints them).
  void SetFramePresenter(FramePresenter* presenter) { frame_presenter_ = presenter; }
  // Where the participant's input comes from while a display back end shows the task on a surface
  // of its own (the Wayland back end): asked before the window is first shown; nullptr from it
  // when no such back end runs.
  void SetSurfaceInputSource(std::function<std::unique_ptr<SurfaceInput>()> source) {
    surface_input_source_ = std::move(source);
  }

  // Every presented picture carries the timing check's corner square (see ExperimentPresenter).
  void SetTestSquare(bool show) { test_square_ = show; }

  // The window's pictures are presented at the refresh (see ExperimentPresenter).
  bool Presenting() const { return presenter_ != nullptr; }
  // Presented frames whose completion has not come yet.
  std::size_t FramesWaiting() const { return presenter_ ? presenter_->waiting() : 0; }

  // How key answers are timed, for the log.
  std::string KeySource() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  QPaintEngine* paintEngine() const override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void ApplyPlacement();
  // While the Wayland back end runs, its surface takes the participant's input (and shows the
  // frames); set up before the window is first shown.
  void TakeOwnSurfaceInput();
  void HandleKey(int qt_key, Qt::KeyboardModifiers modifiers, const QString& text,
                 ResponseStamp stamp);
  void StartPresenting();
  void StopPresenting();

  Session*& model_;
  ExperimentFonts fonts_;
  OnsetLedger* ledger_ = nullptr;
  FramePresenter* frame_presenter_ = nullptr;
  std::unique_ptr<ExperimentPresenter> presenter_;
  std::function<std::unique_ptr<SurfaceInput>()> surface_input_source_;
  std::unique_ptr<SurfaceInput> surface_input_;
  QPointer<QScreen> participant_screen_;
  QRect applied_geometry_;
  WindowBorder applied_border_ = WindowBorder::Single;
  std::unique_ptr<InputEventTimes> key_stamps_;
  // A test hook: every key's handling takes this long, as on a busy machine.
  int key_handler_delay_ms_ = 0;
  bool test_square_ = false;
};

}  // namespace dualtask
