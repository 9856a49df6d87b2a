#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include "report/session_report.h"

class QPainter;

namespace dualtask::report {

// The page: A4 landscape at 150 dots per inch.
inline constexpr QSize kReportPageSize{1754, 1240};

// Where the plots lie on the page. Marks of the colours below appear only inside their plots.
struct ReportLayout {
  QRect header;
  QRect tracking_plot;  // cursor offset (or AAE and RMS) over time, both boundaries
  QRect error_strip;    // one marker per boundary error, below the tracking plot
  QRect minutes_plot;   // errors per minute
  QRect memory_plot;    // reaction time per trial
  QRect memory_table;
  QRect timing_plot;  // interval between tracking updates
  QRect timing_text;
};
ReportLayout LayoutReport(QSize page);

// Exact colours of the countable marks: drawn without smoothing and used for nothing else.
QColor AnswerClassColour(int answer_class);
QColor BoundaryErrorColour();

// Draws the page onto `painter`, whose device is `page` large in its logical coordinates.
void PaintSessionReport(QPainter& painter, const SessionReport& report, QSize page);

// The page as an image, the header's fields attached as text entries.
QImage RenderSessionReport(const SessionReport& report);

// Saves the page as PNG at `png_path` and, when `with_pdf`, as PDF beside it (same name, ".pdf").
// False, with `error` set, when the PNG could not be written.
bool SaveSessionReport(const SessionReport& report, const QString& png_path, bool with_pdf,
                       QString* error = nullptr);
// As above, with the page already rendered by RenderSessionReport.
bool SaveSessionReport(const SessionReport& report, const QImage& page, const QString& png_path,
                       bool with_pdf, QString* error = nullptr);

}  // namespace dualtask::report
