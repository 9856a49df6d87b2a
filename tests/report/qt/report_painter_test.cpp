#include "report/qt/report_painter.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/log.h"
#include "experiment/headless_session.h"
#include "qt/qt_test_application.h"
#include "recording/answer_classes.h"
#include "report/qt/report_window.h"
#include "support/session_parts.h"

namespace dualtask::report {
namespace {

namespace fs = std::filesystem;

// Groups of touching pixels of exactly `colour` inside `area`: one per drawn mark.
int CountMarks(const QImage& image, const QRect& area, const QColor& colour) {
  const QRect box = area.intersected(image.rect());
  const QRgb wanted = colour.rgb();
  std::vector<char> seen(static_cast<std::size_t>(box.width()) * box.height(), 0);
  auto index = [&](int x, int y) {
    return static_cast<std::size_t>(y - box.top()) * box.width() + (x - box.left());
  };
  int marks = 0;
  std::vector<QPoint> stack;
  for (int y = box.top(); y <= box.bottom(); ++y) {
    for (int x = box.left(); x <= box.right(); ++x) {
      if (seen[index(x, y)] || image.pixel(x, y) != wanted) continue;
      ++marks;
      stack.push_back({x, y});
      seen[index(x, y)] = 1;
      while (!stack.empty()) {
        const QPoint p = stack.back();
        stack.pop_back();
        for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
          const QPoint q = p + d;
          if (!box.contains(q) || seen[index(q.x(), q.y())] || image.pixel(q) != wanted) continue;
          seen[index(q.x(), q.y())] = 1;
          stack.push_back(q);
        }
      }
    }
  }
  return marks;
}

// A 40-second real run: the cursor is left alone, so it reaches a boundary every 2.3 s; every
// third trial is answered yes, the next no, the third runs out.
HeadlessSettings KnownSession(bool movements, SessionReportOutput* output) {
  HeadlessSettings settings;
  settings.exercise_duration = 0;
  settings.dual_task_duration = 40;
  settings.remember_movements = movements;
  settings.scripted_start = true;
  settings.show_scores = true;
  settings.report_output = output;
  return settings;
}

void AnswerTrials(HeadlessSession& session) {
  for (int k = 0; k < 20; ++k) {
    if (k % 3 == 2) continue;
    session.Schedule({0, 230u * k + 50, HeadlessInput::Kind::KeyPress, k % 3 == 0 ? '.' : ','});
  }
}

TEST(SessionReportPainterTest, TheSavedPageShowsEveryErrorAndTrialAndTheHeader) {
  test::EnsureQtApplication();
  for (bool movements : {true, false}) {
    SCOPED_TRACE(movements ? "movements recorded" : "movements not recorded");
    QtReportOutput output;
    // What the window would know of the display; the timer's own account of the run wins.
    output.display_back_end = "clock";
    output.display_locked = true;
    HeadlessSession session(KnownSession(movements, &output));
    AnswerTrials(session);
    session.Start();
    ASSERT_TRUE(session.RunToEnd());

    const std::string png = session.program_folder() + "07/Logs/07ReportDL.png";
    ASSERT_TRUE(fs::exists(png));
    EXPECT_TRUE(fs::exists(session.program_folder() + "07/Logs/07ReportDL.pdf"));
    EXPECT_EQ(output.window(), nullptr);  // a scripted start only saves it

    const QImage page(QString::fromStdString(png));
    ASSERT_EQ(page.size(), kReportPageSize);
    const ReportLayout layout = LayoutReport(page.size());
    const Session& experiment = session.experiment();
    ASSERT_GT(experiment.Counters().tracking_errors, 5u);
    EXPECT_EQ(CountMarks(page, layout.error_strip, BoundaryErrorColour()),
              static_cast<int>(experiment.Counters().tracking_errors));
    // With movements, the boundary each error reached is marked in the plot as well.
    EXPECT_EQ(CountMarks(page, layout.tracking_plot, BoundaryErrorColour()),
              movements ? static_cast<int>(experiment.Counters().tracking_errors) : 0);

    struct ClassCount {
      int answer_class;
      int32_t count;
    };
    const ClassCount classes[] = {
        {kHit, experiment.Counters().hit_count},
        {kCorrectRejection, experiment.Counters().correct_rejection_count},
        {kFalseAlarm, experiment.Counters().false_alarm_count},
        {kMiss1, experiment.Counters().incorrect_count},
        {kMiss2, experiment.Counters().missing_count}};
    int32_t marked = 0;
    for (const ClassCount& c : classes) {
      SCOPED_TRACE(AnswerClassLabel(c.answer_class));
      const int marks = CountMarks(page, layout.memory_plot, AnswerClassColour(c.answer_class));
      EXPECT_EQ(marks, c.count);
      marked += marks;
    }
    EXPECT_EQ(marked, experiment.Counters().trials_done);
    EXPECT_GT(experiment.Counters().missing_count, 0);

    // The header's values travel with the picture.
    EXPECT_EQ(page.text("Participant"), "07");
    EXPECT_EQ(page.text("Session"), "07DL");
    EXPECT_EQ(page.text("Run number"), "0");
    EXPECT_EQ(page.text("Refresh rate"), "100 Hz");
    EXPECT_EQ(page.text("Lambda"), "2.5");
    EXPECT_EQ(page.text("Gain"), "1");
    EXPECT_EQ(page.text("Display"), "simulated, not locked");
    EXPECT_EQ(page.text("Score"), QString::number(session.experiment().ComputeScore()));
    EXPECT_EQ(page.text("Nominal score"),
              QString::number(SessionParts(session.experiment()).score.nominal()));
    EXPECT_TRUE(page.text("Duration").startsWith("40.")) << page.text("Duration").toStdString();
  }
}

// The report opens readable: as wide as the page at 100 % or, on a smaller screen, as the screen,
// the page fitted to that width; beside the log control only when it fits there whole, and the log
// control stays on the screen.
TEST(SessionReportPainterTest, AnOperatorStartShowsTheReportReadableAndZoomable) {
  test::EnsureQtApplication();
  QWidget log_control;
  log_control.setWindowTitle("Log control");
  log_control.setGeometry(100, 100, 200, 150);
  log_control.show();

  QtReportOutput output;
  output.with_pdf = false;
  output.neighbour = [&log_control]() -> QWidget* { return &log_control; };
  HeadlessSettings settings = KnownSession(false, &output);
  settings.scripted_start = false;
  settings.dual_task_duration = 5;
  HeadlessSession session(settings);
  session.Start();
  ASSERT_TRUE(session.RunToEnd());

  SessionReportWindow* window = output.window();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->page().size(), kReportPageSize);
  const QRect available = window->screen()->availableGeometry();
  // As wide as the page, or as the screen leaves beside the window's frame (8 pixels a side).
  EXPECT_GE(window->width(), std::min(kReportPageSize.width(), available.width() - 16));
  const QRect placed = window->frameGeometry();
  EXPECT_TRUE(available.contains(placed))
      << "window " << placed.x() << "," << placed.y() << " " << placed.width() << "x"
      << placed.height() << " on " << available.width() << "x" << available.height();
  EXPECT_TRUE(window->fits_width());
  EXPECT_GT(window->zoom(), 0.3);
  EXPECT_LE(window->zoom(), 1.0);
  EXPECT_LT(window->minimumWidth(), window->maximumWidth());  // resizable

  // Zoom: in and out by steps, 100 % on request, and back to the width.
  const double fitted = window->zoom();
  window->ZoomIn();
  EXPECT_NEAR(window->zoom(), fitted * 1.25, 1e-9);
  EXPECT_FALSE(window->fits_width());
  window->SetZoom(1);
  EXPECT_EQ(window->zoom(), 1.0);
  window->SetZoom(100);
  EXPECT_EQ(window->zoom(), 4.0);
  window->FitWidth();
  EXPECT_NEAR(window->zoom(), fitted, 1e-9);

  EXPECT_FALSE(fs::exists(session.program_folder() + "07/Logs/07ReportDL.pdf"));
  window->close();
  EXPECT_TRUE(log_control.isVisible());
}

TEST(SessionReportPainterTest, TheReportGoesBesideTheLogControlWhenItFitsThereWhole) {
  test::EnsureQtApplication();
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  QWidget log_control;
  log_control.setGeometry(available.left() + 10, available.top() + 10, 100, 100);
  SessionReportWindow window(QImage(QSize(300, 200), QImage::Format_RGB32));
  window.PlaceBeside(log_control);
  EXPECT_FALSE(window.frameGeometry().intersects(log_control.frameGeometry()));
  EXPECT_GE(window.width(), 300);
}

// A whole page is wider than any screen: the report takes the rest of the screen beside the log
// control, both seen at once, the page fitted to it.
TEST(SessionReportPainterTest, AWholePageTakesTheScreenBesideTheLogControl) {
  test::EnsureQtApplication();
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  QWidget log_control;
  log_control.setGeometry(available.left(), available.top(), 182, 156);
  SessionReportWindow window(QImage(kReportPageSize, QImage::Format_RGB32));
  window.PlaceBeside(log_control);
  EXPECT_FALSE(window.frameGeometry().intersects(log_control.frameGeometry()));
  EXPECT_TRUE(available.contains(window.geometry()))
      << window.geometry().x() << "," << window.geometry().width();
  EXPECT_GE(window.width(), available.width() - 182 - 60);
}

TEST(SessionReportPainterTest, AnUnwritablePlaceIsReportedNotThrown) {
  test::EnsureQtApplication();
  SessionReport report;
  QString error;
  EXPECT_FALSE(SaveSessionReport(report, "/nonexistent-folder/x/report.png", true, &error));
  EXPECT_TRUE(error.contains("/nonexistent-folder/x/report.png"));
}

}  // namespace
}  // namespace dualtask::report
