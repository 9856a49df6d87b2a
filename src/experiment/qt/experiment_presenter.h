#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "core/frame_presenter.h"
#include "experiment/onset_ledger.h"
#include "experiment/picture_changes.h"
#include "experiment/qt/experiment_picture.h"
#include "experiment/task_view.h"

namespace dualtask {

// Puts the participant window's pictures on the screen through the X Present extension while the
// X Present display back end runs (or on the Wayland back end's own surface, committed with a
// presentation feedback request each, while that runs): each picture that differs from the one
// shown is drawn off-screen and presented at the next refresh, and its completion (refresh count,
// time stamp, mode) is its onset. Qt does not paint the window meanwhile (see ExperimentWindow).
class ExperimentPresenter final : public QObject {
 public:
  // nullptr (with the reason in `why`) when no display back end that presents runs behind
  // `presenter` (may be null) or the window cannot take presented frames. `ledger` (may be null)
  // learns of each probe frame and its completion.
  static std::unique_ptr<ExperimentPresenter> Start(QWidget& window, FramePresenter* presenter,
                                                    OnsetLedger* ledger, std::string& why);
  ~ExperimentPresenter() override;

  // Presents the view's picture at the next refresh when it differs from the latest one, or
  // always with `again` (the window was exposed).
  void Show(const TaskView& view, const ExperimentFonts& fonts, bool again);
  // The window's size changed: true when the frames still fit it.
  bool Fits(const QSize& size) const;
  bool shared_memory() const { return frames_->shared_memory(); }
  // True when the frames go to the Wayland back end's own surface rather than the window.
  bool on_own_surface() const { return on_own_surface_; }
  // The server stopped answering: the connection broke, or the oldest frame handed over has waited
  // two seconds for its completion (a starved server takes a few hundred milliseconds at worst).
  // The window is then better painted by Qt.
  bool Failed() const;
  // Frames handed over whose completion has not come yet.
  std::size_t waiting() const;
  // Every picture also carries the timing check's corner square, lit on every other frame.
  void ShowTestSquare(bool show) { test_square_ = show; }
  // Called when a picture that waited for a free buffer can go: the window shows its model again.
  std::function<void()> buffer_freed;

 private:
  ExperimentPresenter(QWidget& window, FramePresenter& presenter, OnsetLedger* ledger,
                      std::unique_ptr<PresentedFrames> frames);
  void TakeCompletions();

  struct Pending {
    uint32_t serial = 0;
    uint64_t target_msc = 0;
    uint64_t requested_ns = 0;
    uint16_t changes = 0;           // FrameChange bits
    int probe = 0;                  // the probe's ordinal when this frame shows a new probe, else 0
    uint64_t ticket = 0;            // the ledger's name for that probe frame
    uint64_t probe_target_msc = 0;  // the refresh the probe was first meant for
    bool reported = false;
    std::string digit;
    bool done = false;
    PresentCompletion completion;
  };
  // A frame that shows a probe has completed: its onset to the ledger and standard error, once.
  void ReportProbe(Pending& frame);

  QWidget& window_;
  FramePresenter& presenter_;
  OnsetLedger* ledger_;
  std::unique_ptr<PresentedFrames> frames_;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::string shown_key_;
  PictureParts shown_parts_;
  bool shown_any_ = false;
  bool redo_ = false;  // a picture waits for a free buffer
  std::deque<Pending> pending_;
  int probes_ = 0;
  bool on_own_surface_ = false;
  bool test_square_ = false;
  uint64_t squares_ = 0;  // pictures with the square so far: its phase
};

}  // namespace dualtask
