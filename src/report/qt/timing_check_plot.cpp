#include "report/qt/timing_check_plot.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "report/qt/plot_drawing.h"

namespace dualtask::report {
namespace {

using plot::Axes;
using plot::kInk;

const QColor kTrace(30, 80, 180);
const QColor kNominal(0x1A, 0x96, 0x41);

QColor VerdictColour(timing::TimingVerdict verdict) {
  switch (verdict) {
    case timing::TimingVerdict::kPass:
      return QColor(0x1A, 0x80, 0x38);
    case timing::TimingVerdict::kUnlocked:
      return QColor(0xC0, 0x6A, 0x00);
    case timing::TimingVerdict::kFail:
      break;
  }
  return QColor(0xC0, 0x10, 0x10);
}

QString VerdictMeaning(timing::TimingVerdict verdict, bool presented) {
  switch (verdict) {
    case timing::TimingVerdict::kPass:
      return "locked to the monitor, within limits";
    case timing::TimingVerdict::kUnlocked:
      return presented ? "the X server's vblank is simulated, not locked to a monitor: the "
                         "monitor's timing was not seen"
                       : "paced by the clock, not locked to the monitor: the monitor's timing "
                         "was not seen";
    case timing::TimingVerdict::kFail:
      break;
  }
  return presented ? "missed refreshes, late updates, an interval SD over 1 ms, or frames not "
                     "shown at their refresh"
                   : "missed refreshes, late updates or an interval SD over 1 ms";
}

// A downward triangle at (x, y): the mark of a gap of more than one and a half refreshes between
// the handler's runs. Only the check's own count says whether a refresh was missed: with frame
// numbers (present, drm) a jittery vblank or a late handler makes such a gap without losing one.
void Triangle(QPainter& p, double x, double y, const QColor& colour) {
  const QPointF points[] = {{x - 5, y - 9}, {x + 5, y - 9}, {x, y}};
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawPolygon(points, 3);
  p.restore();
}

void DrawLegend(QPainter& p, int x, int y) {
  QFont f = p.font();
  f.setPixelSize(13);
  p.setFont(f);
  p.setPen(QPen(kTrace, 2));
  p.drawLine(x, y, x + 24, y);
  p.setPen(kInk);
  p.drawText(x + 30, y + 5, "interval");
  p.setPen(QPen(kNominal, 2, Qt::DashLine));
  p.drawLine(x + 110, y, x + 134, y);
  p.setPen(kInk);
  p.drawText(x + 140, y + 5, "nominal");
  Triangle(p, x + 222, y + 5, MissedRefreshColour());
  p.setPen(kInk);
  p.drawText(x + 232, y + 5, "gap over 1.5 refreshes");
  p.fillRect(QRectF(x + 392, y - 6, 4, 12), LateUpdateColour());
  p.drawText(x + 402, y + 5, "late update");
}

// The histogram's frame: the same interval ticks as the series' axis, no count axis (its heights
// are square roots).
void DrawHistogramFrame(QPainter& p, const Axes& a, double step,
                        const QString& title = "intervals, height: square root of the count",
                        const QString& x_label = "interval (ms)") {
  p.save();
  QFont small = p.font();
  small.setPixelSize(13);
  p.setFont(small);
  for (double x = 0; x <= a.x1 + 1e-9; x += step) {
    const int px = static_cast<int>(std::lround(a.X(x)));
    p.setPen(plot::kGrid);
    p.drawLine(px, a.rect.top(), px, a.rect.bottom());
    p.setPen(kInk);
    p.drawText(QRect(px - 40, a.rect.bottom() + 4, 80, 16), Qt::AlignHCenter | Qt::AlignTop,
               plot::Number(x, step < 1 ? 1 : 0));
  }
  p.setPen(kInk);
  p.setBrush(Qt::NoBrush);
  p.drawRect(a.rect.adjusted(0, 0, -1, -1));
  p.drawText(QRect(a.rect.right() - 200, a.rect.bottom() + 20, 200, 16),
             Qt::AlignRight | Qt::AlignTop, x_label);
  p.drawText(QRect(a.rect.left(), a.rect.top() - 18, 500, 16), Qt::AlignLeft | Qt::AlignBottom,
             title);
  p.restore();
}

// The histogram's bars: `values` counted in `bins` equal bins from 0 to the axes' right end (those
// beyond it in the last), on a square-root scale so that single outliers stay visible next to the
// peak.
void DrawHistogramBars(QPainter& p, const Axes& histogram, const std::vector<double>& values,
                       int bins) {
  const double top = histogram.x1;
  std::vector<int> counts(static_cast<std::size_t>(bins), 0);
  for (const double value : values) {
    const int bin = static_cast<int>(std::min(value, top) / top * bins);
    counts[static_cast<std::size_t>(std::clamp(bin, 0, bins - 1))]++;
  }
  const int most = std::max(1, *std::max_element(counts.begin(), counts.end()));
  const double bar = static_cast<double>(histogram.rect.width()) / bins;
  for (int b = 0; b < bins; ++b) {
    const int n = counts[static_cast<std::size_t>(b)];
    if (n == 0) continue;
    const double h = std::sqrt(static_cast<double>(n) / most) * (histogram.rect.height() - 4);
    p.fillRect(
        QRectF(histogram.rect.left() + b * bar, histogram.rect.bottom() - h, std::max(bar, 1.0), h),
        kTrace);
  }
}

// The presented frames' panel below the intervals: request to completion over the check, on time
// in the trace's colour, late frames in their own, skipped frames as triangles on the top edge;
// beside it the histogram of the latencies.
void DrawPresentedFrames(QPainter& p, const TimingCheckPlotData& data, double start, double end) {
  const double period = data.nominal_ms > 0 ? data.nominal_ms : 10;
  double largest = 0;
  for (const PresentedPlotFrame& f : data.presented_frames) {
    if (!f.skipped) largest = std::max(largest, f.latency_ms);
  }
  // Two refreshes and a half at least, so the one- and two-refresh lines are both inside.
  const double wanted = std::clamp(largest * 1.05, period * 2.5, period * 4.5);
  const double step = plot::TickStep(wanted, 5);
  const double top = std::ceil(wanted / step - 1e-9) * step;
  const Axes series{QRect(80, 860, 760, 240), start, end, 0, top};
  plot::DrawFrame(p, series, "check time (s)", "request to completion (ms)", step < 1 ? 1 : 0);
  for (int refreshes : {1, 2}) {
    const double y = series.Y(period * refreshes);
    p.setPen(QPen(refreshes == 1 ? kNominal : plot::kInk, 1, Qt::DashLine));
    p.drawLine(QPointF(series.rect.left(), y), QPointF(series.rect.right(), y));
    p.setPen(refreshes == 1 ? kNominal : plot::kInk);
    p.drawText(QRect(series.rect.right() + 2, static_cast<int>(y) - 9, 60, 18),
               Qt::AlignLeft | Qt::AlignVCenter, refreshes == 1 ? "1 refr." : "2 refr.");
  }
  p.save();
  p.setPen(Qt::NoPen);
  for (const PresentedPlotFrame& f : data.presented_frames) {
    const double x = series.X(f.time);
    if (f.skipped) {
      Triangle(p, x, series.rect.top() + 10, SkippedFrameColour());
      continue;
    }
    const QColor colour = f.refreshes_late > 0 ? LateFrameColour() : kTrace;
    const double size = f.refreshes_late > 0 ? 5 : 3;
    p.fillRect(QRectF(x - size / 2, series.Y(std::min(f.latency_ms, top)) - size / 2, size, size),
               colour);
  }
  p.restore();

  // The legend above the panel.
  QFont f = p.font();
  f.setPixelSize(13);
  p.save();
  p.setFont(f);
  const int lx = series.rect.left(), ly = series.rect.top() - 26;
  p.fillRect(QRectF(lx, ly - 2, 5, 5), kTrace);
  p.setPen(plot::kInk);
  p.drawText(lx + 10, ly + 5, "presented frame");
  p.fillRect(QRectF(lx + 140, ly - 3, 7, 7), LateFrameColour());
  p.drawText(lx + 152, ly + 5, "late (after its refresh)");
  Triangle(p, lx + 335, ly + 5, SkippedFrameColour());
  p.setPen(plot::kInk);
  p.drawText(lx + 345, ly + 5, "skipped (replaced before shown)");
  p.restore();

  // Histogram of the latencies, on the same millisecond ticks.
  const Axes histogram{QRect(900, 860, 250, 240), 0, top, 0, 1};
  DrawHistogramFrame(p, histogram, step, "frames, height: square root", "latency (ms)");
  std::vector<double> latencies;
  latencies.reserve(data.presented_frames.size());
  for (const PresentedPlotFrame& frame : data.presented_frames) {
    if (!frame.skipped) latencies.push_back(frame.latency_ms);
  }
  DrawHistogramBars(p, histogram, latencies,
                    std::clamp(static_cast<int>(std::ceil(top / 0.5)), 10, 250));
}

}  // namespace

QColor LateFrameColour() {
  return QColor(0x8E, 0x2C, 0xB0);
}

QColor SkippedFrameColour() {
  return QColor(0x00, 0x8C, 0x8C);
}

QColor MissedRefreshColour() {
  return QColor(0xD7, 0x19, 0x1C);
}

QColor LateUpdateColour() {
  return QColor(0xF0, 0x8A, 0x24);
}

IntervalScale IntervalScaleFor(double nominal_ms, double largest_ms) {
  const double nominal = nominal_ms > 0 ? nominal_ms : 10;
  // Up to two periods and a half so a single missed refresh shows its height; longer stalls are
  // clipped, else they would flatten every ordinary interval into the axis.
  const double wanted = std::clamp(largest_ms * 1.05, nominal * 1.5, nominal * 2.5);
  const double step = plot::TickStep(wanted, 5);
  return {std::ceil(wanted / step - 1e-9) * step, step};
}

std::vector<double> MissedRefreshTimes(const std::vector<double>& t, double nominal_ms) {
  std::vector<double> missed;
  const double limit = nominal_ms * 1.5 / 1000;
  for (std::size_t i = 1; i < t.size(); ++i) {
    if (t[i] - t[i - 1] > limit) missed.push_back(t[i]);
  }
  return missed;
}

QImage RenderTimingCheckPlot(const TimingCheckPlotData& data) {
  QImage image(1200, data.presented ? 1150 : 800, QImage::Format_RGB32);
  image.fill(Qt::white);
  const std::vector<double>& times = data.event_times;
  struct Interval {
    double time;
    double ms;
  };
  std::vector<Interval> intervals;
  double largest = 0;
  for (std::size_t i = 1; i < times.size(); ++i) {
    intervals.push_back({times[i], (times[i] - times[i - 1]) * 1000});
    largest = std::max(largest, intervals.back().ms);
  }
  const std::vector<double> missed = MissedRefreshTimes(times, data.nominal_ms);
  const IntervalScale scale = IntervalScaleFor(data.nominal_ms, largest);
  // The check's time counts from the timer's start: the axis starts at 0 s.
  const double start = times.empty() ? 0 : std::min(0.0, times.front());
  const double end = times.size() > 1 ? times.back() : start + 1;

  QPainter p(&image);
  QFont font("Liberation Sans");
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(15);
  p.setFont(font);
  p.setRenderHint(QPainter::TextAntialiasing, true);

  // Title: the verdict first, in its colour, then what was checked.
  QFont title = font;
  title.setPixelSize(22);
  title.setBold(true);
  p.setFont(title);
  p.setPen(VerdictColour(data.verdict));
  const QString verdict = timing::VerdictName(data.verdict);
  p.drawText(QRect(80, 8, 1100, 30), Qt::AlignLeft | Qt::AlignVCenter,
             QString("Timing check: %1").arg(verdict));
  // The figures on one line: a long back-end name or many misses shrink its type rather than cut
  // it off at the picture's edge.
  long long shown = 0, late_frames = 0, skipped = 0;
  for (const PresentedPlotFrame& f : data.presented_frames) {
    if (f.skipped) {
      ++skipped;
    } else {
      ++shown;
      if (f.refreshes_late > 0) ++late_frames;
    }
  }
  const QString figures = QString(
                              "%1 — %2 back end, %3 ms nominal interval, %4 s, %5 gaps over 1.5 "
                              "refreshes, %6 late updates")
                              .arg(VerdictMeaning(data.verdict, data.presented))
                              .arg(QString::fromStdString(data.backend))
                              .arg(plot::Number(data.nominal_ms, 2))
                              .arg(plot::Number(end - start, 1))
                              .arg(missed.size())
                              .arg(data.late_update_times.size());

  QFont figures_font = font;
  while (figures_font.pixelSize() > 9 &&
         QFontMetrics(figures_font).horizontalAdvance(figures) > 1100) {
    figures_font.setPixelSize(figures_font.pixelSize() - 1);
  }
  p.setFont(figures_font);
  p.setPen(kInk);
  p.drawText(QRect(80, 38, 1100, 20), Qt::AlignLeft | Qt::AlignVCenter, figures);
  p.setFont(font);

  // Intervals over the check.
  const Axes series{QRect(80, 100, 1070, 330), start, end, 0, scale.top};
  plot::DrawFrame(p, series, "check time (s)", "interval between video events (ms)",
                  scale.step < 1 ? 1 : 0);
  plot::DrawEnvelope(
      p, series, intervals, [](const Interval& i) { return i.time; },
      [&](const Interval& i) { return std::min(i.ms, scale.top); }, kTrace, 1e9);
  // The nominal interval over the trace, so the trace never hides it.
  p.setPen(QPen(kNominal, 2, Qt::DashLine));
  p.drawLine(QPointF(series.rect.left(), series.Y(data.nominal_ms)),
             QPointF(series.rect.right(), series.Y(data.nominal_ms)));
  // Its label on the right, outside the trace.
  p.setPen(kNominal);
  p.drawText(QRect(series.rect.right() + 2, static_cast<int>(series.Y(data.nominal_ms)) - 18,
                   image.width() - series.rect.right() - 2, 36),
             Qt::AlignLeft | Qt::AlignVCenter, "nom.");
  // Missed refreshes at the top edge; clipped intervals get their value beside the mark where
  // there is room for it.
  double labelled_until = -1e9;
  for (const Interval& i : intervals) {
    if (i.ms <= data.nominal_ms * 1.5) continue;
    const double x = series.X(i.time);
    Triangle(p, x, series.rect.top() + 10, MissedRefreshColour());
    if (i.ms > scale.top && x > labelled_until && x + 60 < series.rect.right()) {
      p.setPen(MissedRefreshColour());
      p.drawText(QRectF(x + 2, series.rect.top() + 12, 54, 14), Qt::AlignLeft | Qt::AlignVCenter,
                 plot::Number(i.ms, 1));
      labelled_until = x + 64;
    }
  }
  // Late updates along the bottom edge.
  for (double t : data.late_update_times) {
    p.fillRect(QRectF(series.X(t) - 2, series.rect.bottom() - 14, 4, 12), LateUpdateColour());
  }
  DrawLegend(p, series.rect.left(), 74);

  // Histogram of the intervals, bins of a tenth of a millisecond.
  const Axes histogram{QRect(80, 500, 1070, 250), 0, scale.top, 0, 1};
  DrawHistogramFrame(p, histogram, scale.step);
  std::vector<double> interval_ms;
  interval_ms.reserve(intervals.size());
  for (const Interval& i : intervals) interval_ms.push_back(i.ms);
  DrawHistogramBars(p, histogram, interval_ms,
                    std::clamp(static_cast<int>(std::ceil(scale.top / 0.1)), 10, 1070));
  p.setPen(QPen(kNominal, 2, Qt::DashLine));
  p.drawLine(QPointF(histogram.X(data.nominal_ms), histogram.rect.top()),
             QPointF(histogram.X(data.nominal_ms), histogram.rect.bottom()));
  p.setPen(kInk);
  p.drawText(QRect(histogram.rect.right() - 300, histogram.rect.top() + 4, 294, 18),
             Qt::AlignRight | Qt::AlignVCenter,
             QString("%1 intervals, %2 over %3 ms")
                 .arg(intervals.size())
                 .arg(missed.size())
                 .arg(plot::Number(data.nominal_ms * 1.5, 1)));
  if (data.presented) {
    QFont heading = font;
    heading.setBold(true);
    p.setFont(heading);
    p.setPen(kInk);
    p.drawText(QRect(80, 796, 1070, 22), Qt::AlignLeft | Qt::AlignVCenter,
               QString("Presented frames: %1 shown, %2 late, %3 skipped; %4 s without vblank")
                   .arg(shown)
                   .arg(late_frames)
                   .arg(skipped)
                   .arg(plot::Number(data.without_vblank_s, 3)));
    p.setFont(font);
    DrawPresentedFrames(p, data, start, end);
  }
  p.end();

  image.setText("Verdict", verdict);
  image.setText("Missed", QString::number(missed.size()));
  image.setText("Late", QString::number(data.late_update_times.size()));
  if (data.presented) {
    image.setText("Presented", QString::number(shown));
    image.setText("PresentedLate", QString::number(late_frames));
    image.setText("Skipped", QString::number(skipped));
  }
  return image;
}

}  // namespace dualtask::report
