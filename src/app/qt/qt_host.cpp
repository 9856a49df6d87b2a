/*
 * Carries out the session's host calls as Qt message boxes, pointer moves and window changes on
 * the participant's monitor. Rectangles and positions arrive relative to that monitor and are
 * shifted by its corner before they reach the window system. The pointer's visibility and clip are
 * remembered as well as applied, so that a message box can lift them and put them back. The
 * experiment window and the pointer object are borrowed, and calls that need them have no effect
 * while they are null.
 */
#include "app/qt/qt_host.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <cstdio>

#include "experiment/qt/experiment_window.h"
#include "platform/qt/pointer_confinement.h"

namespace dualtask {

// Works from copies taken in the constructor, so a change to the host's clip or visibility while
// the box is open does not alter what the destructor puts back.
class QtHost::PointerReleasedForBox {
 public:
  explicit PointerReleasedForBox(QtHost& host)
      : host_(host), clip_(host.clip_), visible_(host.pointer_visible_) {
    if (host_.pointer_ == nullptr) return;
    if (clip_) host_.pointer_->Confine(nullptr);
    if (!visible_) host_.pointer_->SetVisible(true);
  }
  ~PointerReleasedForBox() {
    if (host_.pointer_ == nullptr) return;
    if (!visible_) host_.pointer_->SetVisible(false);
    if (clip_) host_.pointer_->Confine(&*clip_);
  }

 private:
  QtHost& host_;
  std::optional<ScreenRect> clip_;
  bool visible_;
};

QScreen* QtHost::participant_screen() const {
  return participant_screen_ ? participant_screen_.data() : QGuiApplication::primaryScreen();
}

// Shifts both corners by the screen's origin and so keeps the size: on a monitor at (1920, 0),
// {100, 50, 300, 250} becomes {2020, 50, 2220, 250}.
ScreenRect QtHost::ToDesktop(const ScreenRect& rect) {
  const ScreenArea area = ParticipantScreen();
  return {rect.left + area.left, rect.top + area.top, rect.right + area.left,
          rect.bottom + area.top};
}

// Neither object is owned here, so both must stay alive for as long as they are set; null for
// either is allowed.
void QtHost::SetExperimentWindow(ExperimentWindow* window, PointerConfinement* pointer) {
  experiment_window_ = window;
  pointer_ = pointer;
}

MessageResult QtHost::ShowMessage(std::string_view text, std::string_view caption, MessageKind kind,
                                  MessageButtons buttons) {
  // What an error box says also goes to standard error, where a study script's log keeps it.
  if (kind == MessageKind::Error) {
    // A string_view need not end in a null byte, so the lengths go along as precisions, which
    // printf takes as int.
    std::fprintf(stderr, "dualtask: %.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
                 static_cast<int>(text.size()), text.data());
  }
  // Declared before the box and so destroyed after it: the confinement returns only once the box
  // is gone.
  PointerReleasedForBox released(*this);
  QMessageBox box;
  box.setWindowTitle(QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())));
  box.setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  switch (kind) {
    case MessageKind::Information:
      box.setIcon(QMessageBox::Information);
      break;
    case MessageKind::Warning:
      box.setIcon(QMessageBox::Warning);
      break;
    case MessageKind::Error:
      box.setIcon(QMessageBox::Critical);
      break;
    case MessageKind::Confirmation:
      box.setIcon(QMessageBox::Question);
      break;
  }
  if (buttons == MessageButtons::YesNo) {
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    // Whatever closes the box other than the Yes button counts as No.
    return box.exec() == QMessageBox::Yes ? MessageResult::Yes : MessageResult::No;
  }
  box.setStandardButtons(QMessageBox::Ok);
  if (kind == MessageKind::Error && unattended_box_seconds > 0) {
    box.setInformativeText(
        QString("This box closes by itself after %1 s.").arg(unattended_box_seconds));
    // The box is the timer's context object: if it is closed by hand first, it is destroyed and
    // the call never comes. exec() runs an event loop of its own, so the timer can fire while this
    // function waits; 10 s gives 10000 ms.
    QTimer::singleShot(unattended_box_seconds * 1000, &box, [&box] { box.done(QMessageBox::Ok); });
  }
  box.exec();
  return MessageResult::Ok;
}

void QtHost::ShowError(std::string_view text, FailureKind kind) {
  ShowMessage(text, "Dual task", MessageKind::Error, MessageButtons::Ok);
  // ShowMessage returns only after the box has closed, so this callback runs with the pointer's
  // confinement already restored.
  if (kind == FailureKind::kStepFailed && after_failed_step) after_failed_step();
}

void QtHost::ShowPointer(bool visible) {
  pointer_visible_ = visible;
  if (pointer_ != nullptr) pointer_->SetVisible(visible);
}

void QtHost::ClipPointer(const ScreenRect* rect) {
  // Stored already shifted to the desktop, so that PointerReleasedForBox can hand it back to
  // Confine unchanged.
  clip_ = rect != nullptr ? std::optional<ScreenRect>(ToDesktop(*rect)) : std::nullopt;
  if (pointer_ != nullptr) pointer_->Confine(clip_ ? &*clip_ : nullptr);
}

void QtHost::SetPointerPos(int32_t x, int32_t y) {
  const ScreenArea area = ParticipantScreen();
  // A Wayland client cannot place the pointer through QCursor, so there the pointer object does
  // the move.
  if (pointer_ != nullptr && pointer_->on_wayland()) {
    pointer_->MoveTo(x + area.left, y + area.top);
    return;
  }
  QCursor::setPos(participant_screen(), x + area.left, y + area.top);
}

ScreenArea QtHost::ParticipantScreen() {
  const QScreen* screen = participant_screen();
  if (screen == nullptr) return {};
  const QRect g = screen->geometry();
  return {g.x(), g.y(), g.width(), g.height()};
}

void QtHost::Beep(uint32_t, uint32_t) {
  QApplication::beep();
}

void QtHost::ShowTaskInformation(std::string_view text, const std::array<int32_t, 4>& digits) {
  if (show_task_information) show_task_information(text, digits);
}

void QtHost::ExperimentWindowChanged() {
  if (experiment_window_ != nullptr) experiment_window_->SyncFromModel();
}

bool QtHost::PresentsFrames() {
  return experiment_window_ != nullptr && experiment_window_->Presenting();
}

void QtHost::SetExperimentWindowVisible(bool visible) {
  if (experiment_window_ == nullptr) return;
  if (visible) {
    // Brought up to date before it is shown, so that the window does not appear with an older
    // state.
    experiment_window_->SyncFromModel();
    experiment_window_->show();
    experiment_window_->raise();
    experiment_window_->activateWindow();
    experiment_window_->setFocus();
  } else {
    experiment_window_->hide();
  }
}

void QtHost::ShowLogControl() {
  if (show_log_control) show_log_control();
}

// exit(), not quit(): quit() first asks every window to close, and the experiment window refuses
// the window system's close so that a participant cannot end a run that way.
void QtHost::Terminate() {
  QCoreApplication::exit(0);
}

}  // namespace dualtask
