#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "report/run_report.h"

namespace dualtask::report {

// The report on the operator's screen: the page scaled to the window, which the operator can
// resize or close. Closing it changes nothing else.
class SessionReportWindow final : public QWidget {
  Q_OBJECT

 public:
  explicit SessionReportWindow(QImage page, QWidget* parent = nullptr);
  const QImage& page() const { return page_; }

  // Places the window beside `neighbour` on its screen (to its right when there is room, else to
  // its left), as large as that side allows while keeping the page's proportions.
  void PlaceBeside(const QWidget& neighbour);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage page_;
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
