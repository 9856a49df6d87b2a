/*
 * Shows a Session in a Qt window and feeds keys and pointer moves back to it. SyncFromModel
 * carries the model's state outwards: input source first, then placement, then the picture, which
 * goes to the presenter if there is one and otherwise to Qt through update(). Input arrives from
 * Qt events or from the back end's surface, and both key paths meet in HandleKey. The presence of
 * presenter_ decides who paints, and show, hide and resize events create and drop it.
 */
#include "experiment/qt/experiment_window.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

#include "core/log.h"
#include "experiment/qt/key_characters.h"

namespace dualtask {
namespace {

// Virtual key codes the model expects, for the keys whose key-down it acts on or sees.
uint16_t VirtualKey(int qt_key) {
  switch (qt_key) {
    case Qt::Key_Left:
      return 37;
    case Qt::Key_Up:
      return 38;
    case Qt::Key_Right:
      return 39;
    case Qt::Key_Down:
      return 40;
    case Qt::Key_Escape:
      return 27;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return 13;
    case Qt::Key_Space:
      return 32;
    default:
      break;
  }
  // Qt's codes for digits and letters are the ASCII values of the digit or capital letter, so they
  // pass unchanged: Key_A is 65 with or without Shift.
  if (qt_key >= Qt::Key_0 && qt_key <= Qt::Key_9) return static_cast<uint16_t>(qt_key);
  if (qt_key >= Qt::Key_A && qt_key <= Qt::Key_Z) return static_cast<uint16_t>(qt_key);
  return 0;
}

}  // namespace

// The model is held as a reference to the caller's pointer, so the caller can replace or clear the
// session while the window lives; handlers therefore test it for null each time. That pointer
// variable must outlive the window, and key_stamps must not be null, as key events use it
// unchecked.
ExperimentWindow::ExperimentWindow(Session*& model, std::unique_ptr<InputEventTimes> key_stamps)
    : QWidget(nullptr),
      model_(model),
      fonts_(ExperimentFonts::Standard()),
      key_stamps_(std::move(key_stamps)) {
  setWindowTitle("Dual task");
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAutoFillBackground(false);
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::black);
  setPalette(p);
  if (const char* delay = std::getenv("DUALTASK_TEST_KEY_HANDLER_MS")) {
    key_handler_delay_ms_ = std::atoi(delay);
  }
}

void ExperimentWindow::SetParticipantScreen(QScreen* screen) {
  participant_screen_ = screen;
  if (screen != nullptr) setScreen(screen);
  applied_geometry_ = QRect();
}

void ExperimentWindow::ApplyPlacement() {
  const WindowFrame& frame = model_->window();
  // The QPointer turns null if the screen goes away, and the origin falls back to 0,0. With a
  // screen at 1920,0 a frame whose left is 100 is placed at 2020.
  const QPoint origin = participant_screen_ ? participant_screen_->geometry().topLeft() : QPoint();
  const QRect wanted = QRect(frame.left, frame.top, frame.width, frame.height).translated(origin);
  if (frame.border != applied_border_) {
    applied_border_ = frame.border;
    // Changing window flags hides a visible window, so its visibility is noted first and restored
    // by show() below. The hide and show events also stop and restart presenting on the way.
    const bool was_visible = isVisible();
    setWindowFlag(Qt::FramelessWindowHint, frame.border == WindowBorder::None);
    if (frame.border == WindowBorder::Single) {
      setWindowFlag(Qt::MSWindowsFixedSizeDialogHint, true);
    }
    applied_geometry_ = QRect();
    if (was_visible) show();
  }
  // Compares with the last geometry asked for, not the actual one, so a placement altered by the
  // window system is not fought on every sync.
  if (wanted != applied_geometry_) {
    applied_geometry_ = wanted;
    // Set the geometry ourselves: without a window manager nobody else places the window.
    setGeometry(wanted);
    if (frame.border == WindowBorder::Single) setFixedSize(wanted.size());
  }
}

void ExperimentWindow::TakeOwnSurfaceInput() {
  // Qt::WA_DontShowOnScreen has to be set before the window is shown, hence the isVisible() test.
  // While the source returns nothing, each sync before that asks again.
  if (surface_input_ || isVisible() || !surface_input_source_) return;
  surface_input_ = surface_input_source_();
  if (!surface_input_) return;
  // The display back end's surface shows the participant's frames and takes the keys and the
  // hand; Qt's window stays a model of the placement that nobody sees.
  setAttribute(Qt::WA_DontShowOnScreen, true);
  surface_input_->key_pressed = [this](int qt_key, int modifiers, const std::string& text,
                                       ResponseStamp stamp) {
    if (surface_input_->KeySourceChanged()) AddLogLine(surface_input_->KeySource());
    HandleKey(qt_key, Qt::KeyboardModifiers(modifiers), QString::fromStdString(text), stamp);
  };
  surface_input_->pointer_moved = [this](int32_t x) {
    if (model_ != nullptr) model_->PointerMovedTo(x - geometry().left());
  };
}

std::string ExperimentWindow::KeySource() const {
  return surface_input_ ? surface_input_->KeySource() : key_stamps_->Description();
}

void ExperimentWindow::SyncFromModel() {
  if (model_ == nullptr) return;
  TakeOwnSurfaceInput();
  ApplyPlacement();
  // Checked before Show so that a failed presenter gets no further frame. StopPresenting clears
  // presenter_, so this same call goes on to update(); a later show event tries presenting again.
  if (presenter_ && presenter_->Failed()) {
    std::fprintf(stderr,
                 "dualtask: the X server stopped completing presented frames; the participant's "
                 "window is painted by Qt from now on\n");
    AddLogLine(
        "Display: the X server stopped completing presented frames; the participant's "
        "window is painted by Qt from now on (onsets no longer presented)");
    StopPresenting();
  }
  if (presenter_) {
    presenter_->Show(model_->view(), fonts_, false);
  } else {
    update();
  }
}

QPaintEngine* ExperimentWindow::paintEngine() const {
  // Presented frames own the window: Qt's backing store must not be flushed over them.
  return presenter_ ? nullptr : QWidget::paintEngine();
}

void ExperimentWindow::StartPresenting() {
  if (presenter_ || model_ == nullptr) return;
  std::string why;
  presenter_ = ExperimentPresenter::Start(*this, frame_presenter_, ledger_, why);
  if (!presenter_) {
    // A back end that is not running is an ordinary case and stays quiet. The test matches the
    // wording of the reason set in ExperimentPresenter::Start, so the two texts must change
    // together.
    if (why.find("does not run") == std::string::npos) {
      std::fprintf(stderr, "dualtask: the participant's window is painted by Qt: %s\n",
                   why.c_str());
    }
    return;
  }
  // Works together with paintEngine() returning null: Qt then leaves the window's contents to the
  // presented frames.
  setAttribute(Qt::WA_PaintOnScreen, true);
  presenter_->ShowTestSquare(test_square_);
  presenter_->buffer_freed = [this] { SyncFromModel(); };
  if (presenter_->on_own_surface()) {
    std::fprintf(stderr,
                 "dualtask: the participant's window is presented through the Wayland compositor "
                 "(shared memory)\n");
  } else {
    std::fprintf(stderr, "dualtask: the participant's window is presented through X Present (%s)\n",
                 presenter_->shared_memory() ? "shared memory" : "copied over the socket");
  }
  // Forced, because a view with nothing visible has an empty key, which equals a new presenter's
  // empty shown_key_; without it that black picture would be skipped.
  presenter_->Show(model_->view(), fonts_, true);
}

void ExperimentWindow::StopPresenting() {
  if (!presenter_) return;
  presenter_.reset();
  setAttribute(Qt::WA_PaintOnScreen, false);
}

void ExperimentWindow::showEvent(QShowEvent*) {
  StartPresenting();
}

void ExperimentWindow::hideEvent(QHideEvent*) {
  StopPresenting();
}

void ExperimentWindow::paintEvent(QPaintEvent*) {
  if (presenter_) {
    // Exposed: the latest picture again.
    if (model_ != nullptr) presenter_->Show(model_->view(), fonts_, true);
    return;
  }
  QPainter painter(this);
  if (model_ == nullptr) {
    painter.fillRect(rect(), Qt::black);
    return;
  }
  PaintExperiment(painter, rect(), model_->view(), fonts_);
}

void ExperimentWindow::keyPressEvent(QKeyEvent* event) {
  if (model_ == nullptr) return;
  const ResponseStamp stamp = key_stamps_->Stamp(event->timestamp());
  if (key_stamps_->Changed()) AddLogLine(key_stamps_->Description());
  HandleKey(event->key(), event->modifiers(), event->text(), stamp);
}

// One key can give the model both a key-down and a character, in that order and with the same
// stamp. The 7 key sends KeyDown(55) and then KeyPress('7'); the left arrow sends only
// KeyDown(37), and Alt+7 only its key-down, since TypedCharacter rejects Alt.
void ExperimentWindow::HandleKey(int qt_key, Qt::KeyboardModifiers modifiers, const QString& text,
                                 ResponseStamp stamp) {
  if (model_ == nullptr) return;
  const uint16_t vk = VirtualKey(qt_key);
  if (vk != 0) model_->input().KeyDown(vk, stamp);
  if (const auto character = TypedCharacter(qt_key, modifiers, text)) {
    model_->input().KeyPress(*character, stamp);
  }
  if (key_handler_delay_ms_ > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(key_handler_delay_ms_));
  }
}

void ExperimentWindow::mouseMoveEvent(QMouseEvent* event) {
  if (model_ == nullptr) return;
  // The position is relative to this widget, so x already counts from the client area's left edge.
  const QPoint p = event->position().toPoint();
  model_->PointerMovedTo(p.x());
}

void ExperimentWindow::resizeEvent(QResizeEvent*) {
  if (presenter_ && !presenter_->Fits(size())) {
    // New frames of the new size.
    StopPresenting();
    // A hidden window gets its new frames from showEvent instead.
    if (isVisible()) StartPresenting();
  }
  if (model_ == nullptr) return;
  // With a border the client area is smaller than the window's outer size; the banner spans the
  // client area.
  model_->ClientWidthChanged(width());
}

void ExperimentWindow::closeEvent(QCloseEvent* event) {
  // The participant cannot close the experiment window from the window system; the run ends
  // through the task or Escape. The program itself may still close it.
  if (event->spontaneous()) {
    event->ignore();
  } else {
    event->accept();
  }
}

}  // namespace dualtask
