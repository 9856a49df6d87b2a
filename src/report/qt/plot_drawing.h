#pragma once

// The drawing pieces of the report's plots: axes with ticks and grid, dense series, titles and
// lines of text.

#include <QColor>
#include <QPainter>
#include <QRect>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace dualtask::report::plot {

inline const QColor kInk(0x20, 0x20, 0x20);
inline const QColor kGrid(0xE2, 0xE2, 0xE2);

// Axis ticks at 1, 2 or 5 times a power of ten, about `count` of them over the range.
double TickStep(double range, int count);

inline QString Number(double value, int decimals) {
  return QString::number(value, 'f', decimals);
}

// Linear maps between data and a plot rectangle.
struct Axes {
  QRect rect;
  double x0, x1, y0, y1;
  double X(double x) const { return rect.left() + (x - x0) / (x1 - x0) * rect.width(); }
  double Y(double y) const { return rect.bottom() - (y - y0) / (y1 - y0) * rect.height(); }
  int Column(double x) const {
    return std::clamp(static_cast<int>(std::floor(X(x))), rect.left(), rect.right());
  }
  int Row(double y) const {
    return std::clamp(static_cast<int>(std::lround(Y(y))), rect.top(), rect.bottom());
  }
};

// `whole_x` / `whole_y`: ticks only at whole numbers (counts, minutes).
void DrawFrame(QPainter& p, const Axes& a, const QString& x_label, const QString& y_label,
               int y_decimals, bool whole_x = false, bool whole_y = false);

// A series drawn as one vertical line per pixel column from its smallest to its largest value
// there, each column joined to the one before by a line from its last value to this column's first:
// exact for any number of points, and as fast for a 600-second run as for a short one. Points more
// than `join_seconds` apart stay unjoined, so a stall shows as a gap.
template <typename Series, typename TimeOf, typename ValueOf>
void DrawEnvelope(QPainter& p, const Axes& a, const Series& series, TimeOf time_of,
                  ValueOf value_of, const QColor& colour, double join_seconds) {
  const int width = a.rect.width();
  if (width <= 0 || series.empty()) return;
  struct Column {
    int low = std::numeric_limits<int>::max();
    int high = std::numeric_limits<int>::min();
    int first_row = 0;
    int last_row = 0;
    double first_time = 0;
    double last_time = 0;
  };
  std::vector<Column> columns(static_cast<std::size_t>(width));
  for (const auto& item : series) {
    const double t = time_of(item);
    Column& c = columns[static_cast<std::size_t>(a.Column(t) - a.rect.left())];
    const int row = a.Row(value_of(item));
    if (c.low > c.high) {
      c.first_row = row;
      c.first_time = t;
    }
    c.low = std::min(c.low, row);
    c.high = std::max(c.high, row);
    c.last_row = row;
    c.last_time = t;
  }
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(colour);
  const Column* previous = nullptr;
  int previous_x = 0;
  for (int i = 0; i < width; ++i) {
    const Column& c = columns[static_cast<std::size_t>(i)];
    if (c.low > c.high) continue;
    const int x = a.rect.left() + i;
    if (previous != nullptr && c.first_time - previous->last_time <= join_seconds) {
      p.drawLine(previous_x, previous->last_row, x, c.first_row);
    }
    p.drawLine(x, c.low, x, c.high);
    previous = &c;
    previous_x = x;
  }
  p.restore();
}

void DrawTitle(QPainter& p, const QRect& rect, const QString& text);
void DrawLines(QPainter& p, const QRect& rect, const QStringList& lines, int pixel_size = 15);

}  // namespace dualtask::report::plot
