#include "experiment/qt/experiment_window.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "experiment/qt/key_characters.h"
#include "recording/log.h"

namespace dualtask {
namespace {

QFont PixelFont(int pixels) {
  QFont font("Liberation Sans");
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixels);
  return font;
}

QRect RectOf(const Control& c) {
  return QRect(c.left, c.top, c.width, c.height);
}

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
  if (qt_key >= Qt::Key_0 && qt_key <= Qt::Key_9) return static_cast<uint16_t>(qt_key);
  if (qt_key >= Qt::Key_A && qt_key <= Qt::Key_Z) return static_cast<uint16_t>(qt_key);
  return 0;
}

}  // namespace

ExperimentWindow::ExperimentWindow(TForm1*& model)
    : QWidget(nullptr),
      model_(model),
      digit_font_(PixelFont(87)),
      feedback_font_(PixelFont(53)),
      banner_font_(PixelFont(43)) {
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
  const TForm1& m = *model_;
  const QPoint origin = participant_screen_ ? participant_screen_->geometry().topLeft() : QPoint();
  const QRect wanted = QRect(m.Left, m.Top, m.Width, m.Height).translated(origin);
  if (m.Border != applied_border_) {
    applied_border_ = m.Border;
    const bool was_visible = isVisible();
    setWindowFlag(Qt::FramelessWindowHint, m.Border == WindowBorder::None);
    if (m.Border == WindowBorder::Single) {
      setWindowFlag(Qt::MSWindowsFixedSizeDialogHint, true);
    }
    applied_geometry_ = QRect();
    if (was_visible) show();
  }
  if (wanted != applied_geometry_) {
    applied_geometry_ = wanted;
    // Set the geometry ourselves: without a window manager nobody else places the window.
    setGeometry(wanted);
    if (m.Border == WindowBorder::Single) setFixedSize(wanted.size());
  }
}

void ExperimentWindow::SyncFromModel() {
  if (model_ == nullptr) return;
  ApplyPlacement();
  update();
}

void ExperimentWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  if (model_ == nullptr) return;
  const TForm1& m = *model_;

  for (const Control* shape : {&m.shpTop, &m.shpBottom, &m.shpLeft, &m.shpRight, &m.shpCursor}) {
    if (shape->visible) painter.fillRect(RectOf(*shape), Qt::white);
  }

  painter.setPen(Qt::white);
  if (m.lblDigit.visible) {
    painter.setFont(digit_font_);
    // The label grows with its text as the original auto-sized label did: centred on its box.
    QRect box = RectOf(m.lblDigit);
    box.adjust(-40, 0, 40, 0);
    painter.drawText(box, Qt::AlignHCenter | Qt::AlignTop,
                     QString::fromStdString(m.lblDigit.caption));
  }
  if (m.lblResponseMemorySearchTask.visible) {
    painter.setFont(feedback_font_);
    painter.drawText(RectOf(m.lblResponseMemorySearchTask), Qt::AlignHCenter | Qt::AlignTop,
                     QString::fromStdString(m.lblResponseMemorySearchTask.caption));
  }
  if (m.lblExercise.visible) {
    painter.fillRect(RectOf(m.lblExercise), Qt::black);
    painter.setFont(banner_font_);
    painter.drawText(RectOf(m.lblExercise), Qt::AlignHCenter | Qt::AlignTop,
                     QString::fromStdString(m.lblExercise.caption));
  }
  if (m.imgScore.visible && m.Score.width > 0 && m.Score.height > 0) {
    const QImage image(reinterpret_cast<const uchar*>(m.Score.pixels.data()), m.Score.width,
                       m.Score.height, m.Score.width * 4, QImage::Format_RGB32);
    painter.drawImage(QPoint(m.imgScore.left, m.imgScore.top), image);
  }
}

void ExperimentWindow::keyPressEvent(QKeyEvent* event) {
  if (model_ == nullptr) return;
  const ResponseStamp stamp = key_stamps_.Stamp(*event);
  if (key_stamps_.Changed()) AddLogLine(key_stamps_.Description());
  const uint16_t vk = VirtualKey(event->key());
  if (vk != 0) model_->FormKeyDown(vk, stamp);
  if (const auto character = TypedCharacter(event->key(), event->modifiers(), event->text())) {
    model_->FormKeyPress(*character, stamp);
  }
  if (key_handler_delay_ms_ > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(key_handler_delay_ms_));
  }
}

void ExperimentWindow::mouseMoveEvent(QMouseEvent* event) {
  if (model_ == nullptr) return;
  const QPoint p = event->position().toPoint();
  model_->FormMouseMove(p.x(), p.y());
}

void ExperimentWindow::resizeEvent(QResizeEvent*) {
  if (model_ == nullptr) return;
  // With a border the client area is smaller than the window's outer size; the banner spans the
  // client area.
  model_->ClientWidth = width();
  model_->FormResize();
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
