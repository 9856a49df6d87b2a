/*
 * Draws a session report as one page and saves it as a PNG, with a PDF on request.
 * PaintSessionReport does the drawing: it takes the boxes from LayoutReport, works out one run
 * length, and hands both to the tracking, memory and timing painters, so their time axes line up.
 * RenderSessionReport runs it on an image and attaches the header as text entries;
 * SaveSessionReport writes that image and repeats the drawing on the PDF. The section painters
 * start from the font set by PaintSessionReport and wrap their own changes in save and restore, so
 * that must be set first.
 */
#include "report/qt/report_painter.h"

#include <QBuffer>
#include <QFileInfo>
#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <limits>

#include "report/qt/plot_drawing.h"

namespace dualtask::report {

namespace {

using plot::Axes;
using plot::DrawEnvelope;
using plot::DrawFrame;
using plot::DrawLines;
using plot::DrawTitle;
using plot::kGrid;
using plot::kInk;
using plot::Number;

const QColor kFaint(0x80, 0x80, 0x80);
const QColor kBoundary(0x55, 0x55, 0x55);
// This colour and the next also draw the AAE and RMS curves, which the axis label calls blue and
// amber; a change here needs a change there.
const QColor kOffset(0x1F, 0x4E, 0x79);
const QColor kRms(0xB8, 0x6B, 0x00);
const QColor kInterval(0x2F, 0x6F, 0x4F);
const QColor kWarning(0xB0, 0x30, 0x20);

// Neighbouring tracking steps are joined; steps further apart than a few updates (a stall, the
// update after a boundary error aside) are not.
double JoinSeconds(const SessionReport& r) {
  // At a nominal interval of 0.02 s, steps up to 0.07 s apart are joined. When the interval is not
  // known, 0.1 s is the limit.
  return r.nominal_update_interval > 0 ? r.nominal_update_interval * 3.5 : 0.1;
}

// The end of the shared time axis: the latest of the stated duration, the last per-second entry
// and the last trial result, so a run with a missing or short duration still shows all of these.
// The floor of one second keeps the axes from dividing by a zero range.
double RunLength(const SessionReport& r) {
  double end = r.header.duration_seconds;
  for (const auto& s : r.seconds) end = std::max(end, s.time);
  for (const auto& t : r.trials) end = std::max(end, t.result_time);
  return std::max(end, 1.0);
}

// The title and the warnings share the top line, and the header fields follow below in four
// columns.
void PaintHeader(QPainter& p, const SessionReport& r, const QRect& rect) {
  p.save();
  QFont f = p.font();
  f.setPixelSize(26);
  f.setBold(true);
  p.setFont(f);
  p.setPen(kInk);
  p.drawText(QRect(rect.left(), rect.top(), rect.width(), 34), Qt::AlignLeft | Qt::AlignVCenter,
             "Dual task session report");
  // Marks that must not be overlooked: a run no person played, a page that may miss part of it.
  QStringList marks;
  if (r.header.simulated) marks << "SIMULATED RUN: a simulated participant, not a person";
  for (const std::string& warning : r.header.warnings) {
    marks << "WARNING: " + QString::fromStdString(warning);
  }
  if (!marks.isEmpty()) {
    p.save();
    QFont mark = p.font();
    // Several marks have to fit into the same 40 pixels of height, so they are set smaller than a
    // single one.
    mark.setPixelSize(marks.size() > 1 ? 15 : 20);
    p.setFont(mark);
    p.setPen(kWarning);
    // Starts 420 pixels in, to the right of the title's text.
    p.drawText(QRect(rect.left() + 420, rect.top(), rect.width() - 420, 40),
               Qt::AlignRight | Qt::AlignVCenter | Qt::TextWordWrap, marks.join("\n"));
    p.restore();
  }
  const auto fields = HeaderFields(r);
  f.setPixelSize(16);
  f.setBold(false);
  p.setFont(f);
  const int columns = 4;
  const int column_width = rect.width() / columns;
  // Rounds up, so the last column may be shorter: 14 fields need (14 + 3) / 4 = 4 rows. Fields run
  // down a column first, so field 5 lands in column 1, row 1. With no fields the count is 0, but
  // then the loop that divides by it does not run.
  const int rows = static_cast<int>((fields.size() + columns - 1) / columns);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const int column = static_cast<int>(i) / rows;
    const int row = static_cast<int>(i) % rows;
    const QRect cell(rect.left() + column * column_width, rect.top() + 44 + row * 24, column_width,
                     22);
    p.setPen(kFaint);
    // The right edge is pulled in until 130 pixels remain for the label; the value starts at 134,
    // which leaves a small gap.
    p.drawText(cell.adjusted(0, 0, -column_width + 130, 0), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromStdString(fields[i].label));
    p.setPen(kInk);
    p.drawText(cell.adjusted(134, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromStdString(fields[i].value));
  }
  p.setPen(kGrid);
  p.drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
  p.restore();
}

// Draws the tracking plot, the strip of boundary errors under it and the bars per minute. With
// recorded movements the plot shows the cursor offset itself, otherwise the per-second AAE and
// RMS.
void PaintTracking(QPainter& p, const SessionReport& r, const ReportLayout& l, double run_end) {
  // At least 1, so a header without a maximum deviation does not give an axis of zero height.
  const double limit = std::max(r.header.maximum_deviation, 1);
  const QRect title(l.tracking_plot.left() - 80, l.tracking_plot.top() - 52, 900, 26);
  if (r.movements_recorded) {
    DrawTitle(p, title, "Tracking: cursor offset");
    // The extra tenth keeps the dashed boundaries inside the frame: a limit of 200 gives an axis
    // from -220 to 220.
    Axes a{l.tracking_plot, 0, run_end, -limit * 1.1, limit * 1.1};
    DrawFrame(p, a, "", "pixels from the centre", 0);
    p.save();
    p.setPen(QPen(kBoundary, 1, Qt::DashLine));
    for (double y : {-limit, limit})
      p.drawLine(QPointF(a.rect.left(), a.Y(y)), QPointF(a.rect.right(), a.Y(y)));
    p.restore();
    DrawEnvelope(
        p, a, r.offsets, [](const OffsetSample& s) { return s.time; },
        [](const OffsetSample& s) { return static_cast<double>(s.offset); }, kOffset,
        JoinSeconds(r));
  } else {
    DrawTitle(p, title, "Tracking: AAE and RMS per second (movements not recorded)");
    double top = limit;
    // Starting from the limit keeps the boundary line in view even when all values are small; a
    // larger RMS stretches the scale.
    for (const auto& s : r.seconds) top = std::max(top, s.rms);
    Axes a{l.tracking_plot, 0, run_end, 0, top * 1.1};
    DrawFrame(p, a, "", "pixels: AAE (blue), RMS (amber)", 0);
    p.save();
    p.setPen(QPen(kBoundary, 1, Qt::DashLine));
    p.drawLine(QPointF(a.rect.left(), a.Y(limit)), QPointF(a.rect.right(), a.Y(limit)));
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath aae;
    QPainterPath rms;
    for (std::size_t i = 0; i < r.seconds.size(); ++i) {
      const QPointF pa(a.X(r.seconds[i].time), a.Y(r.seconds[i].aae));
      const QPointF pr(a.X(r.seconds[i].time), a.Y(r.seconds[i].rms));
      if (i == 0) {
        aae.moveTo(pa);
        rms.moveTo(pr);
      } else {
        aae.lineTo(pa);
        rms.lineTo(pr);
      }
    }
    p.setPen(QPen(kOffset, 1.5));
    p.drawPath(aae);
    p.setPen(QPen(kRms, 1.5));
    p.drawPath(rms);
    p.restore();
  }

  // One marker per boundary error in the strip below, and the boundary it reached in the plot.
  const Axes strip{l.error_strip, 0, run_end, 0, 1};
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(kGrid);
  p.drawLine(l.error_strip.left(), l.error_strip.center().y(), l.error_strip.right(),
             l.error_strip.center().y());
  p.setPen(Qt::NoPen);
  p.setBrush(BoundaryErrorColour());
  // Repeats the scale of the offset plot above. The two must stay equal, or the squares drawn
  // below would miss the dashed boundary lines.
  const Axes plot{l.tracking_plot, 0, run_end, -limit * 1.1, limit * 1.1};
  for (const BoundaryError& e : r.errors) {
    // Column clamps to the strip, so an error outside the time range is drawn at its edge instead
    // of off the plot.
    const int x = strip.Column(e.time);
    const int top = l.error_strip.top() + 2;
    const QPoint triangle[3] = {QPoint(x - 4, top), QPoint(x + 4, top), QPoint(x, top + 10)};
    p.drawPolygon(triangle, 3);
    // A side of 0 names no boundary, and without movements the plot has another scale; in both
    // cases the error appears in the strip alone.
    if (r.movements_recorded && e.side != 0) {
      const int y = plot.Row(e.side * limit);
      p.drawRect(x - 2, y - 2, 5, 5);
    }
  }
  p.restore();
  DrawLines(p, QRect(l.error_strip.right() + 16, l.error_strip.top() - 4, 200, 24),
            {QString(r.errors.size() == 1 ? "%1 boundary error" : "%1 boundary errors")
                 .arg(r.errors.size())},
            14);

  // Errors per minute.
  int most = 1;
  for (int32_t n : r.errors_per_minute) most = std::max(most, n);
  // One unit on the x axis is one entry of the list. `most` starts at 1, so a run without errors
  // still has a usable scale, and the extra quarter leaves room for the number above the tallest
  // bar.
  Axes m{l.minutes_plot, 0, static_cast<double>(r.errors_per_minute.size()), 0, most * 1.25};
  DrawFrame(p, m, "", "boundary errors per minute (x: minutes)", 0, true, true);
  p.save();
  QFont f = p.font();
  f.setPixelSize(12);
  p.setFont(f);
  // A run rarely ends on a whole minute: its last, partial minute's count is no rate per minute,
  // so its bar is hatched and says how many seconds it covers.
  const std::size_t minutes = r.errors_per_minute.size();
  // What is left after the full minutes: a run of 150 s with three entries gives 150 - 60 * 2 = 30
  // s.
  const double last_seconds = r.header.duration_seconds - 60.0 * static_cast<double>(minutes - 1);
  // The margin lets a last minute that falls short by less than about 0.05 s count as whole.
  // Without a known duration no bar is treated as partial.
  const bool last_partial = r.header.duration_seconds > 0 && last_seconds < 59.95;
  const QColor bar_colour(0xC9, 0x8F, 0xA6);
  for (std::size_t i = 0; i < minutes; ++i) {
    const bool partial = last_partial && i + 1 == minutes;
    // The bar covers the middle 70 % of its minute, which leaves gaps between neighbours.
    const double left = m.X(static_cast<double>(i) + 0.15);
    const double right = m.X(static_cast<double>(i) + 0.85);
    const double top = m.Y(r.errors_per_minute[i]);
    const QRectF bar(left, top, right - left, l.minutes_plot.bottom() - top);
    if (partial) {
      // The hatching leaves most of the bar empty, so an outline is added to show its height,
      // above all for small counts.
      p.fillRect(bar, QBrush(bar_colour, Qt::BDiagPattern));
      p.setPen(bar_colour);
      p.drawRect(bar);
    } else {
      p.fillRect(bar, bar_colour);
    }
    p.setPen(kInk);
    const QString label =
        partial
            ? QString("%1 in the last %2 s")
                  .arg(r.errors_per_minute[i])
                  .arg(QString::number(std::max(last_seconds, 0.0), 'f', last_seconds < 10 ? 1 : 0))
            : QString::number(r.errors_per_minute[i]);
    // The box reaches 60 pixels past the bar on both sides, because a text such as "2 in the last
    // 30 s" can be wider than the bar.
    p.drawText(QRectF(left - 60, top - 16, right - left + 120, 14),
               Qt::AlignHCenter | Qt::AlignBottom, label);
  }
  p.restore();
}

// Draws one mark per trial over the run's time, then the table of classes and totals beside the
// plot.
void PaintMemory(QPainter& p, const SessionReport& r, const ReportLayout& l, double run_end) {
  DrawTitle(p, QRect(l.memory_plot.left() - 80, l.memory_plot.top() - 52, 900, 26),
            "Memory search: reaction time per trial");
  // The scale covers the deadline and the slowest answer, and at least 500 ms, so quick answers
  // are not blown up to the full height.
  double top = std::max(r.answer_deadline_ms, 500.0);
  for (const TrialMark& t : r.trials) {
    if (t.reaction_ms) top = std::max(top, *t.reaction_ms);
  }
  Axes a{l.memory_plot, 0, run_end, 0, top * 1.12};
  DrawFrame(p, a, "", "ms from probe onset", 0);
  p.save();
  // A deadline of 0 means there is none to show; the line would lie on the axis.
  if (r.answer_deadline_ms > 0) {
    p.setPen(QPen(kBoundary, 1, Qt::DashLine));
    p.drawLine(QPointF(a.rect.left(), a.Y(r.answer_deadline_ms)),
               QPointF(a.rect.right(), a.Y(r.answer_deadline_ms)));
  }
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(Qt::NoPen);
  for (const TrialMark& t : r.trials) {
    // A trial without a reaction time sits at the height of the deadline, so it stays visible.
    const double y = t.reaction_ms ? *t.reaction_ms : r.answer_deadline_ms;
    // A trial with no probe has no onset to use, so its result time places it.
    const int x = a.Column(t.probe > 0 ? t.onset : t.result_time);
    const int py = a.Row(y);
    p.setBrush(AnswerClassColour(t.answer_class));
    // MISS2 differs in shape as well as in colour, which sets it apart from a real reaction time
    // close to the deadline.
    if (t.answer_class == kMiss2) {
      const QPoint down[3] = {QPoint(x - 5, py - 5), QPoint(x + 5, py - 5), QPoint(x, py + 4)};
      p.drawPolygon(down, 3);
    } else {
      p.drawEllipse(QPoint(x, py), 4, 4);
    }
  }
  p.restore();

  // The class table, with a swatch per class (outside the plot, so marks there stay countable).
  p.save();
  QFont f = p.font();
  f.setPixelSize(15);
  p.setFont(f);
  int y = l.memory_table.top();
  p.setPen(kFaint);
  p.drawText(QRect(l.memory_table.left() + 22, y, 80, 20), Qt::AlignLeft, "class");
  p.drawText(QRect(l.memory_table.left() + 110, y, 60, 20), Qt::AlignRight, "trials");
  p.drawText(QRect(l.memory_table.left() + 180, y, 100, 20), Qt::AlignRight, "mean RT");
  y += 24;
  // This list sets the order of the rows, and each class code is also the index into r.classes. A
  // new class needs an entry here to appear in the table.
  for (int c : {kHit, kCorrectRejection, kFalseAlarm, kMiss1, kMiss2, kUnclassified}) {
    const ClassSummary& s = r.classes[c];
    // Unclassified trials get a row when there are some; the regular classes are listed even at 0.
    if (c == kUnclassified && s.count == 0) continue;
    p.fillRect(QRect(l.memory_table.left(), y + 4, 12, 12), AnswerClassColour(c));
    p.setPen(kInk);
    p.drawText(QRect(l.memory_table.left() + 22, y, 80, 20), Qt::AlignLeft, AnswerClassLabel(c));
    p.drawText(QRect(l.memory_table.left() + 110, y, 60, 20), Qt::AlignRight,
               QString::number(s.count));
    // Without a mean, MISS2 says "deadline", matching the height at which its marks are drawn, and
    // the other classes show a dash.
    const QString mean = s.mean_reaction_ms ? Number(*s.mean_reaction_ms, 0) + " ms"
                                            : (c == kMiss2 ? QString("deadline") : QString("-"));
    p.drawText(QRect(l.memory_table.left() + 180, y, 100, 20), Qt::AlignRight, mean);
    y += 22;
  }
  y += 8;
  p.drawText(QRect(l.memory_table.left(), y, 300, 20), Qt::AlignLeft,
             QString("Trials: %1").arg(r.trials.size()));
  y += 22;
  p.drawText(QRect(l.memory_table.left(), y, 300, 20), Qt::AlignLeft,
             "Hit rate: " + (r.hit_rate ? Number(*r.hit_rate * 100, 1) + " %" : QString("-")));
  y += 22;
  p.setPen(kFaint);
  p.drawText(QRect(l.memory_table.left(), y, 300, 20), Qt::AlignLeft,
             QString("MISS2 at the deadline (%1 ms)").arg(Number(r.answer_deadline_ms, 0)));
  p.restore();
}

// Draws the update intervals, with those too long for the scale marked at the top edge, and lists
// the timer's counts beside them.
void PaintTiming(QPainter& p, const SessionReport& r, const ReportLayout& l, double run_end) {
  DrawTitle(p, QRect(l.timing_plot.left() - 80, l.timing_plot.top() - 52, 900, 26),
            r.intervals_are_means ? "Timing: mean interval between tracking updates, per second"
                                  : "Timing: interval between tracking updates");
  const double nominal_ms = r.nominal_update_interval * 1000;
  // The scale ends at four nominal intervals: a single stall of seconds would otherwise flatten
  // every other interval onto the axis. Longer intervals are marked on the top edge.
  double top = nominal_ms > 0 ? nominal_ms * 2 : 1;
  // With a nominal interval of 20 ms the scale starts at 40 and can grow to 80. A stall of 500 ms
  // counts as 80 for the scale and adds one to `off_scale`. Without a nominal interval there is no
  // ceiling.
  const double ceiling = nominal_ms > 0 ? nominal_ms * 4 : std::numeric_limits<double>::max();
  int off_scale = 0;
  for (const UpdateInterval& u : r.update_intervals) {
    top = std::max(top, std::min(u.interval * 1000, ceiling));
    if (u.interval * 1000 > ceiling) ++off_scale;
  }
  Axes a{l.timing_plot, 0, run_end, 0, std::max(top * 1.1, 1.0)};
  DrawFrame(p, a, "seconds since the run's start", "ms", 0);
  p.save();
  p.setPen(QPen(kBoundary, 1, Qt::DashLine));
  p.drawLine(QPointF(a.rect.left(), a.Y(nominal_ms)), QPointF(a.rect.right(), a.Y(nominal_ms)));
  p.restore();
  // Long intervals are cut to the ceiling here too, so the curve stays within the frame. Means
  // come one per second, so they need a wider limit: with 2.5 s one missing second is bridged,
  // while two in a row leave a gap.
  DrawEnvelope(
      p, a, r.update_intervals, [](const UpdateInterval& u) { return u.time; },
      [ceiling](const UpdateInterval& u) { return std::min(u.interval * 1000, ceiling); },
      kInterval, r.intervals_are_means ? 2.5 : JoinSeconds(r));
  // Drawn after the curve so that the marks lie on top of it. The test is the exact opposite of
  // the one that counted `off_scale`, which keeps marks and number in step.
  if (off_scale > 0) {
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(kWarning);
    for (const UpdateInterval& u : r.update_intervals) {
      if (u.interval * 1000 <= ceiling) continue;
      const int x = a.Column(u.time);
      const int y = a.rect.top() + 1;
      const QPoint up[3] = {QPoint(x - 4, y + 8), QPoint(x + 4, y + 8), QPoint(x, y)};
      p.drawPolygon(up, 3);
    }
    p.restore();
  }

  QStringList lines;
  lines << QString("Nominal interval: %1 ms").arg(Number(nominal_ms, 2));
  if (off_scale > 0)
    lines << QString("Off the scale (above %1 ms): %2").arg(Number(ceiling, 0)).arg(off_scale);
  lines << "Largest interval: " +
               (r.largest_interval ? Number(*r.largest_interval * 1000, 2) + " ms" : QString("-"));
  // A mean over a second hides single late updates, so the count is left out when the intervals
  // are means.
  if (!r.intervals_are_means) {
    lines << QString("Intervals over half a refresh late: %1").arg(r.late_intervals);
  }
  // Keeps a count that was not taken apart from a count of 0, which would claim a run without
  // trouble.
  auto count = [](const std::optional<int64_t>& n) {
    return n ? QString::number(*n) : QString("not recorded");
  };
  lines << "Missed refreshes: " + count(r.timing.missed_refreshes);
  if (r.timing.caught_up) {
    QString caught = "Refreshes caught up: " + count(r.timing.caught_up);
    // The lateness is worth giving when at least one refresh was caught up; otherwise it has
    // nothing to refer to.
    if (*r.timing.caught_up > 0 && r.timing.largest_lateness) {
      caught += QString(" (up to %1 ms late)").arg(Number(*r.timing.largest_lateness * 1000, 1));
    }
    lines << caught;
  }
  lines << "Late updates: " + count(r.timing.late_updates);
  if (r.timing.largest_gap) {
    lines << QString("Largest gap (timer): %1 ms").arg(Number(*r.timing.largest_gap * 1000, 2));
  }
  if (!r.timing.source.empty())
    lines << "(counts from the " + QString::fromStdString(r.timing.source) + ")";
  // Counts that were not recorded do not raise the warning. Refreshes caught up and the largest
  // gap are listed but do not raise it either.
  const bool trouble = (r.timing.late_updates && *r.timing.late_updates > 0) ||
                       (r.timing.missed_refreshes && *r.timing.missed_refreshes > 0) ||
                       r.late_intervals > 0;
  DrawLines(p, l.timing_text, lines, 14);
  if (trouble) {
    p.save();
    p.setPen(kWarning);
    QFont f = p.font();
    f.setPixelSize(15);
    f.setBold(true);
    p.setFont(f);
    // The warning goes 28 pixels above the text box, so it does not push the lines of counts down.
    p.drawText(QRect(l.timing_text.left(), l.timing_text.top() - 28, l.timing_text.width(), 22),
               Qt::AlignLeft, "Timing irregular");
    p.restore();
  }
}

}  // namespace

// Positions are given for a page of kReportPageSize and scaled to the page asked for, separately
// in each direction; at that size they apply unchanged.
ReportLayout LayoutReport(QSize page) {
  const double sx = page.width() / static_cast<double>(kReportPageSize.width());
  const double sy = page.height() / static_cast<double>(kReportPageSize.height());
  auto box = [sx, sy](int x, int y, int w, int h) {
    return QRect(static_cast<int>(x * sx), static_cast<int>(y * sy), static_cast<int>(w * sx),
                 static_cast<int>(h * sy));
  };
  const int left = 110;
  const int plot_width = 1280;
  // The column beside the plots starts at 110 + 1280 + 40 = 1430.
  const int side = left + plot_width + 40;
  ReportLayout l;
  l.header = box(40, 24, 1674, 128);
  l.tracking_plot = box(left, 226, plot_width, 300);
  l.error_strip = box(left, 546, plot_width, 16);
  l.minutes_plot = box(left, 600, plot_width, 90);
  // The gaps between the plots hold the titles, which the painters draw 52 pixels above a plot:
  // this one's title begins at 728, below the end of the minutes plot at 690. Moving a box means
  // checking the title under it.
  l.memory_plot = box(left, 780, plot_width, 190);
  l.memory_table = box(side, 760, 300, 260);
  l.timing_plot = box(left, 1062, plot_width, 120);
  l.timing_text = box(side, 1040, 300, 190);
  return l;
}

// Used for the marks in the plot and for the swatches in the table, so the table doubles as the
// legend. Unclassified and unknown codes are grey.
QColor AnswerClassColour(int answer_class) {
  switch (answer_class) {
    case kHit:
      return QColor(0x1A, 0x96, 0x41);
    case kCorrectRejection:
      return QColor(0x2B, 0x83, 0xBA);
    case kFalseAlarm:
      return QColor(0xF0, 0x8A, 0x24);
    case kMiss1:
      return QColor(0x8E, 0x44, 0xAD);
    case kMiss2:
      return QColor(0xD7, 0x19, 0x1C);
    default:
      return QColor(0x70, 0x70, 0x70);
  }
}

QColor BoundaryErrorColour() {
  return QColor(0xC2, 0x18, 0x5B);
}

// Paints the whole page with any painter, for the image and the PDF alike. The white fill has to
// come first, as it covers everything beneath it.
void PaintSessionReport(QPainter& p, const SessionReport& r, QSize page) {
  const ReportLayout l = LayoutReport(page);
  p.fillRect(QRect(QPoint(0, 0), page), Qt::white);
  // The sans-serif face the project installs everywhere, so the page looks the same on every
  // machine.
  QFont font("Liberation Sans");
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(15);
  p.setFont(font);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  // Computed once and passed to all three plots, so the same moment lies at the same x in each of
  // them.
  const double run_end = RunLength(r);
  PaintHeader(p, r, l.header);
  PaintTracking(p, r, l, run_end);
  PaintMemory(p, r, l, run_end);
  PaintTiming(p, r, l, run_end);
  if (!r.header.program_build.empty()) {
    // Which build recorded the run, where a lab comparing pages from several stations looks.
    p.save();
    QFont small = p.font();
    small.setPixelSize(12);
    p.setFont(small);
    p.setPen(kFaint);
    // The footer's distance from the bottom scales with the page. Multiplying before dividing
    // matters in whole numbers: 16 / height would be 0.
    p.drawText(QRect(l.header.left(), page.height() - 20 * page.height() / kReportPageSize.height(),
                     l.header.width(), 16 * page.height() / kReportPageSize.height()),
               Qt::AlignRight | Qt::AlignVCenter,
               QString::fromStdString("Recorded by dualtask " + r.header.program_build));
    p.restore();
  }
}

QImage RenderSessionReport(const SessionReport& report) {
  // A new QImage holds undefined pixels; the white fill in PaintSessionReport gives them their
  // first value.
  QImage image(kReportPageSize, QImage::Format_RGB32);
  {
    // The inner scope ends the painter before the image is given its texts and returned.
    QPainter painter(&image);
    PaintSessionReport(painter, report, kReportPageSize);
  }
  // These entries are written into the PNG as text, so other programs can read the header's values
  // without looking at the picture.
  for (const HeaderField& field : HeaderFields(report)) {
    image.setText(QString::fromStdString(field.label), QString::fromStdString(field.value));
  }
  if (report.header.simulated) image.setText("Simulated", "yes");
  if (!report.header.program_build.empty()) {
    image.setText("Program", QString::fromStdString("dualtask " + report.header.program_build));
  }
  QStringList warnings;
  for (const std::string& warning : report.header.warnings) {
    warnings << QString::fromStdString(warning);
  }
  if (!warnings.isEmpty()) image.setText("Warnings", warnings.join("; "));
  return image;
}

// Renders the image itself; the other overload is for callers that already have one.
bool SaveSessionReport(const SessionReport& report, const QString& png_path, bool with_pdf,
                       QString* error) {
  return SaveSessionReport(report, RenderSessionReport(report), png_path, with_pdf, error);
}

// `image` must come from the same report, because the PDF is painted afresh from `report` and not
// from the image. `error` may be null. The PDF follows after the PNG is in place, so trouble with
// it does not cost the PNG.
bool SaveSessionReport(const SessionReport& report, const QImage& image, const QString& png_path,
                       bool with_pdf, QString* error) {
  // Encoded in memory first: Qt's PNG writer loses its row buffer when the file system fails it
  // half-way (a full disk), and the file written whole through a save file leaves either the
  // complete report or none, with the system's own reason on failure.
  // A lighter compression than zlib's default: a quarter less time for a tenth more bytes.
  QByteArray png;
  {
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG", 70)) {
      if (error != nullptr) *error = "cannot encode the report for " + png_path;
      return false;
    }
  }
  QSaveFile file(png_path);
  // The order counts: commit() moves the finished file to its final name, and it is not reached if
  // opening fails or fewer bytes were written than encoded. An earlier report at that path then
  // stays as it was.
  if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size() || !file.commit()) {
    if (error != nullptr) *error = "cannot write " + png_path + ": " + file.errorString();
    return false;
  }
  if (with_pdf) {
    const QFileInfo info(png_path);
    // completeBaseName drops just the last suffix, so "a.bReport.png" becomes "a.bReport.pdf";
    // cutting at the first dot would give "a.pdf".
    QPdfWriter pdf(info.path() + "/" + info.completeBaseName() + ".pdf");
    // Page layout and resolution have to be set before the painter begins, since the viewport read
    // below depends on them.
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF()));
    pdf.setResolution(150);
    pdf.setTitle("Dual task session report");
    QPainter painter;
    if (painter.begin(&pdf)) {
      // The page in the PNG's coordinates, scaled to the PDF page.
      const QRect target = painter.viewport();
      // Scaling the painter also scales the pixel sizes of fonts and the fixed offsets, so the
      // page keeps the PNG's arrangement. Each direction has its own factor, so the drawing fills
      // the PDF page even if the proportions differ.
      painter.scale(target.width() / static_cast<double>(kReportPageSize.width()),
                    target.height() / static_cast<double>(kReportPageSize.height()));
      PaintSessionReport(painter, report, kReportPageSize);
      painter.end();
    }
  }
  return true;
}

}  // namespace dualtask::report
