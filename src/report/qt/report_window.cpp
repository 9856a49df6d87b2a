#include "report/qt/report_window.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "report/qt/report_painter.h"

namespace dualtask::report {

namespace {

constexpr double kSmallestZoom = 0.25;
constexpr double kLargestZoom = 4;
// Room for the window's frame and the row of zoom buttons.
constexpr int kFrameRoom = 40;
// The frame's sides: a window as wide as the screen would stick out by them.
constexpr int kFrameSides = 16;
// A report beside the log control narrower than this would not be read (1024 x 768 leaves 810,
// 800 x 600 590).
constexpr int kNarrowestBeside = 500;

QRect AvailableArea(const QScreen* screen) {
  return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

}  // namespace

SessionReportWindow::SessionReportWindow(QImage page, QWidget* parent)
    : QWidget(parent, Qt::Window), page_(std::move(page)) {
  setWindowTitle("Session report");
  // The window is owned by a unique_ptr in QtReportOutput; if Qt deleted it on close, it would be
  // freed twice.
  setAttribute(Qt::WA_DeleteOnClose, false);
  setMinimumSize(320, 240);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  auto* buttons = new QHBoxLayout;
  auto add = [&](const QString& text, const QString& tip, auto action) {
    auto* button = new QPushButton(text, this);
    button->setToolTip(tip);
    button->setFocusPolicy(Qt::NoFocus);
    connect(button, &QPushButton::clicked, this, action);
    buttons->addWidget(button);
  };
  add("Fit width", "Ctrl+0", [this] { FitWidth(); });
  add("100 %", "Ctrl+1", [this] { SetZoom(1); });
  add("Zoom out", "Ctrl+-", [this] { ZoomOut(); });
  add("Zoom in", "Ctrl++", [this] { ZoomIn(); });
  zoom_label_ = new QLabel(this);
  buttons->addWidget(zoom_label_);
  buttons->addStretch();
  layout->addLayout(buttons);

  picture_ = new QLabel;
  picture_->setAlignment(Qt::AlignCenter);
  scroll_ = new QScrollArea(this);
  scroll_->setWidget(picture_);
  scroll_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  scroll_->setBackgroundRole(QPalette::Dark);
  // Wheel events reach the viewport first, so eventFilter must sit there to catch them before the
  // area scrolls.
  scroll_->viewport()->installEventFilter(this);
  layout->addWidget(scroll_);

  const auto shortcut = [this](QKeySequence keys, auto action) {
    connect(new QShortcut(keys, this), &QShortcut::activated, this, action);
  };
  shortcut(QKeySequence::ZoomIn, [this] { ZoomIn(); });
  // On many keyboards plus is Shift and =, so this lets Ctrl and that key zoom in without Shift.
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_Equal), [this] { ZoomIn(); });
  shortcut(QKeySequence::ZoomOut, [this] { ZoomOut(); });
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_0), [this] { FitWidth(); });
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_1), [this] { SetZoom(1); });

  PlaceOn(QGuiApplication::primaryScreen());
}

// A 1754 by 1240 page on a 1920 by 1080 area gives min(1794, 1904) by min(1320, 1040), so 1794 by
// 1040, placed 63 pixels from the left and at the top.
void SessionReportWindow::PlaceOn(const QScreen* screen) {
  const QRect available = AvailableArea(screen);
  const QSize size(std::min(page_.width() + kFrameRoom, available.width() - kFrameSides),
                   std::min(page_.height() + 2 * kFrameRoom, available.height() - kFrameRoom));
  resize(size);
  move(available.left() + (available.width() - size.width()) / 2,
       available.top() + (available.height() - size.height() - kFrameRoom) / 2);
}

void SessionReportWindow::PlaceBeside(const QWidget& neighbour) {
  const QScreen* screen =
      neighbour.screen() != nullptr ? neighbour.screen() : QGuiApplication::primaryScreen();
  PlaceOn(screen);
  const QRect available = AvailableArea(screen);
  const QRect next = neighbour.frameGeometry();
  const int gap = 12;
  // The rest of the screen beside the log control, so that the operator sees both at once; the
  // page is fitted to its width. Only a strip too narrow for a readable page lets the report
  // cover the log control instead.
  const int right_room = available.right() - next.right() - gap - kFrameSides;
  const int left_room = next.left() - available.left() - gap - kFrameSides;
  const int room = std::max(right_room, left_room);
  if (room < kNarrowestBeside) return;
  resize(std::min(width(), room), available.height() - kFrameRoom);
  move(right_room >= left_room ? next.right() + gap : next.left() - gap - width(), available.top());
}

// Clearing the flag keeps a chosen zoom through later resizes.
void SessionReportWindow::SetZoom(double zoom) {
  fit_width_ = false;
  ShowAtZoom(zoom);
}

void SessionReportWindow::ZoomIn() {
  SetZoom(zoom_ * 1.25);
}

void SessionReportWindow::ZoomOut() {
  SetZoom(zoom_ / 1.25);
}

// Room for a vertical scroll bar is always set aside, so its appearing does not force a horizontal
// one. A page of zero width is counted as 1 to avoid dividing by zero.
void SessionReportWindow::FitWidth() {
  fit_width_ = true;
  // From the window's own width: the scroll area's viewport is laid out only after a resize has
  // been handled, so at the first showing it is still its default size.
  const int room =
      width() - 14 - style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll_);
  // Never above 100 %: a larger page only blurs.
  ShowAtZoom(std::min(1.0, room / static_cast<double>(std::max(page_.width(), 1))));
}

void SessionReportWindow::ShowAtZoom(double zoom) {
  zoom_ = std::clamp(zoom, kSmallestZoom, kLargestZoom);
  const QSize size = (QSizeF(page_.size()) * zoom_).toSize();
  picture_->setPixmap(
      QPixmap::fromImage(page_.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  picture_->resize(size);
  zoom_label_->setText(QString("%1 %").arg(std::lround(zoom_ * 100)));
}

void SessionReportWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (fit_width_) FitWidth();
}

bool SessionReportWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == scroll_->viewport() && event->type() == QEvent::Wheel) {
    const auto* wheel = static_cast<QWheelEvent*>(event);
    if (wheel->modifiers() & Qt::ControlModifier) {
      if (wheel->angleDelta().y() > 0) ZoomIn();
      if (wheel->angleDelta().y() < 0) ZoomOut();
      // Consumed even when the vertical delta is zero, so a Ctrl wheel turn never scrolls the
      // page.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

bool QtReportOutput::Save(SessionReport& report, const std::string& png_path) {
  // Fills the caller's report in place, but only when no back end is named there yet; the name and
  // the lock state are set as a pair.
  if (report.header.display_back_end.empty()) {
    report.header.display_back_end = display_back_end;
    report.header.display_locked = display_locked;
  }
  const auto start = std::chrono::steady_clock::now();
  QString error;
  page_ = RenderSessionReport(report);
  const bool saved =
      SaveSessionReport(report, page_, QString::fromStdString(png_path), with_pdf, &error);
  const auto ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
  if (saved) {
    std::fprintf(stderr, "Session report saved to %s (%.0f ms)\n", png_path.c_str(), ms.count());
  } else {
    std::fprintf(stderr, "Session report not saved: %s\n", error.toLocal8Bit().constData());
  }
  return saved;
}

void QtReportOutput::ShowSaved() {
  if (page_.isNull()) return;
  window_ = std::make_unique<SessionReportWindow>(page_);
  QWidget* next = neighbour ? neighbour() : nullptr;
  if (next != nullptr && next->isVisible()) window_->PlaceBeside(*next);
  window_->show();
  window_->raise();
  window_->activateWindow();
  // The log control stays reachable when the report had to cover it.
  if (next != nullptr && next->isVisible() &&
      window_->frameGeometry().intersects(next->frameGeometry())) {
    next->raise();
  }
}

// Null or empty gives "auto" with `locked` left empty, meaning unknown. Any name starting with
// "clock" gives false, and exactly "drm" gives true. The reset comes first so that no earlier
// value survives.
std::string DisplayBackEndName(const char* setting, std::optional<bool>& locked) {
  std::string text = setting == nullptr || *setting == '\0' ? "auto" : setting;
  locked.reset();
  if (text.starts_with("clock")) {
    locked = false;
    return text;
  }
  if (text == "drm") locked = true;
  return text;
}

}  // namespace dualtask::report
