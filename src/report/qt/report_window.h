#pragma once

#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "report/run_report.h"

class QScreen;

namespace dualtask::report {

// The report on the operator's screen, readable as it opens: as wide as the page at 100 % where
// the screen allows, otherwise the screen's width, the page fitted to the window's width and
// scrolled. The operator resizes it, zooms (buttons, Ctrl and + or -, Ctrl and the wheel; Ctrl+0
// fits the width again, Ctrl+1 is 100 %) or closes it. Closing it changes nothing else.
class SessionReportWindow final : public QWidget {
  Q_OBJECT

 public:
  explicit SessionReportWindow(QImage page, QWidget* parent = nullptr);
  const QImage& page() const { return page_; }
  double zoom() const { return zoom_; }  // page pixels to screen pixels
  bool fits_width() const { return fit_width_; }

  // Sizes the window to the page (at most the screen's available area) and places it beside
  // `neighbour` when the room there takes it whole, else over the screen with `neighbour` kept on
  // top; the neighbour stays reachable either way.
  void PlaceBeside(const QWidget& neighbour);
  // Sizes the window as above on `screen`, centred.
  void PlaceOn(const QScreen* screen);

  void SetZoom(double zoom);  // 0.25 to 4; ends fitting the width
  void ZoomIn();
  void ZoomOut();
  void FitWidth();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowAtZoom(double zoom);

  QImage page_;
  double zoom_ = 1;
  bool fit_width_ = true;
  QScrollArea* scroll_ = nullptr;
  QLabel* picture_ = nullptr;
  QLabel* zoom_label_ = nullptr;
};

// The program's report output: PNG and PDF, and the window in an operator start.
class QtReportOutput final : public SessionReportOutput {
 public:
  // The display back end as the program chose it, for the page's header.
  std::string display_back_end;
  std::optional<bool> display_locked;
  bool with_pdf = true;
  // The window the report is shown beside (the log control); none: centred on the screen.
  std::function<QWidget*()> neighbour;

  bool Save(SessionReport& report, const std::string& png_path) override;
  void ShowSaved() override;

  SessionReportWindow* window() const { return window_.get(); }

 private:
  QImage page_;  // the last page saved
  std::unique_ptr<SessionReportWindow> window_;
};

// The display back end named by DUALTASK_DISPLAY, as the header shows it, and whether its refresh
// events follow the monitor (the clock model's do not).
std::string DisplayBackEndName(const char* setting, std::optional<bool>& locked);

}  // namespace dualtask::report
