#include "report/qt/report_window.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "report/qt/report_painter.h"

namespace dualtask::report {

SessionReportWindow::SessionReportWindow(QImage page, QWidget* parent)
    : QWidget(parent, Qt::Window), page_(std::move(page)) {
  setWindowTitle("Session report");
  setAttribute(Qt::WA_DeleteOnClose, false);
  setMinimumSize(320, 240);
  resize(page_.size() / 2);
}

void SessionReportWindow::PlaceBeside(const QWidget& neighbour) {
  QScreen* screen =
      neighbour.screen() != nullptr ? neighbour.screen() : QGuiApplication::primaryScreen();
  const QRect available = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  const QRect next = neighbour.frameGeometry();
  const int gap = 12;
  const int right_room = available.right() - next.right() - gap;
  const int left_room = next.left() - available.left() - gap;
  const bool right = right_room >= left_room;
  const int room = std::max(right ? right_room : left_room, 320);
  const double aspect = page_.height() / static_cast<double>(page_.width());
  int width = std::min(room, page_.width());
  int height = static_cast<int>(width * aspect);
  if (height > available.height() - 40) {
    height = available.height() - 40;
    width = static_cast<int>(height / aspect);
  }
  resize(width, height);
  const int x = right ? next.right() + gap : next.left() - gap - width;
  const int y = std::clamp(next.top(), available.top(), available.bottom() - height);
  move(std::max(x, available.left()), y);
}

void SessionReportWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().window());
  const QSize fitted = page_.size().scaled(size(), Qt::KeepAspectRatio);
  const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2),
                     fitted);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter.drawImage(target, page_);
}

bool QtReportOutput::Save(SessionReport& report, const std::string& png_path) {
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
}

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
