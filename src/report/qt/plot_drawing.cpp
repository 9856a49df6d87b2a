/*
 * Draws the parts the plots share, placing ticks and grid lines through the maps in Axes. Each
 * drawing function saves the painter first and restores it at the end, so fonts, pens and brushes
 * set here do not reach the caller.
 */
#include "report/qt/plot_drawing.h"

#include <QFont>

namespace dualtask::report::plot {

double TickStep(double range, int count) {
  // An empty or reversed range has no usable logarithm and gets a step of 1.
  if (range <= 0) return 1;
  const double raw = range / count;
  // A range of 600 with a count of 10 gives raw 60 and power 10; 10, 20 and 50 are too small, so
  // the step becomes 100.
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    if (m * power >= raw) return m * power;
  }
  return 10 * power;
}

void DrawFrame(QPainter& p, const Axes& a, const QString& x_label, const QString& y_label,
               int y_decimals, bool whole_x, bool whole_y) {
  p.save();
  QFont small = p.font();
  small.setPixelSize(13);
  p.setFont(small);
  double x_step = TickStep(a.x1 - a.x0, 10);
  if (whole_x) x_step = std::max(x_step, 1.0);
  // Starts at the first multiple of the step inside the range. The 1e-9 keeps the last tick when
  // repeated adding lands slightly past the end.
  for (double x = std::ceil(a.x0 / x_step) * x_step; x <= a.x1 + 1e-9; x += x_step) {
    const int px = static_cast<int>(std::lround(a.X(x)));
    p.setPen(kGrid);
    p.drawLine(px, a.rect.top(), px, a.rect.bottom());
    p.setPen(kInk);
    p.drawText(QRect(px - 40, a.rect.bottom() + 4, 80, 16), Qt::AlignHCenter | Qt::AlignTop,
               Number(x, x_step < 1 ? 1 : 0));
  }
  double y_step = TickStep(a.y1 - a.y0, 5);
  if (whole_y) y_step = std::max(y_step, 1.0);
  for (double y = std::ceil(a.y0 / y_step) * y_step; y <= a.y1 + 1e-9; y += y_step) {
    const int py = static_cast<int>(std::lround(a.Y(y)));
    p.setPen(kGrid);
    p.drawLine(a.rect.left(), py, a.rect.right(), py);
    p.setPen(kInk);
    p.drawText(QRect(a.rect.left() - 66, py - 8, 60, 16), Qt::AlignRight | Qt::AlignVCenter,
               Number(y, y_decimals));
  }
  p.setPen(kInk);
  p.setBrush(Qt::NoBrush);
  // An outline drawn with a pen reaches one pixel beyond the rectangle's size, hence the -1.
  p.drawRect(a.rect.adjusted(0, 0, -1, -1));
  if (!x_label.isEmpty()) {
    p.drawText(QRect(a.rect.right() - 200, a.rect.bottom() + 20, 200, 16),
               Qt::AlignRight | Qt::AlignTop, x_label);
  }
  if (!y_label.isEmpty()) {
    p.drawText(QRect(a.rect.left(), a.rect.top() - 18, 400, 16), Qt::AlignLeft | Qt::AlignBottom,
               y_label);
  }
  p.restore();
}

void DrawTitle(QPainter& p, const QRect& rect, const QString& text) {
  p.save();
  QFont f = p.font();
  f.setPixelSize(20);
  f.setBold(true);
  p.setFont(f);
  p.setPen(kInk);
  p.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, text);
  p.restore();
}

void DrawLines(QPainter& p, const QRect& rect, const QStringList& lines, int pixel_size) {
  p.save();
  QFont f = p.font();
  f.setPixelSize(pixel_size);
  p.setFont(f);
  p.setPen(kInk);
  int y = rect.top();
  for (const QString& line : lines) {
    p.drawText(QRect(rect.left(), y, rect.width(), pixel_size + 6),
               Qt::AlignLeft | Qt::AlignVCenter, line);
    y += pixel_size + 8;
  }
  p.restore();
}

}  // namespace dualtask::report::plot
