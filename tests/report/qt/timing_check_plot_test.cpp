// The timing check's picture: axes on round values with the nominal interval inside, and every
// missed refresh and late update marked where it happened.

#include "report/qt/timing_check_plot.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <vector>

#include "qt/qt_test_application.h"

namespace dualtask::report {
namespace {

TEST(TimingCheckPlot, TheIntervalAxisEndsOnARoundTickWithTheNominalIntervalInside) {
  struct Case {
    double nominal_ms;
    double largest_ms;
    double top;
    double step;
  };
  const Case cases[] = {
      {10, 10.2, 15, 5},       // 100 Hz, steady: ticks 0, 5, 10, 15
      {10, 20.1, 25, 5},       // one missed refresh: it shows whole
      {10, 250, 25, 5},        // a long stall is clipped at 2.5 periods
      {16.667, 16.9, 30, 10},  // 60 Hz
      {6.944, 7.1, 15, 5},     // 144 Hz
  };
  for (const Case& c : cases) {
    const IntervalScale scale = IntervalScaleFor(c.nominal_ms, c.largest_ms);
    EXPECT_DOUBLE_EQ(scale.top, c.top) << c.nominal_ms << " " << c.largest_ms;
    EXPECT_DOUBLE_EQ(scale.step, c.step) << c.nominal_ms << " " << c.largest_ms;
    EXPECT_GT(scale.top, c.nominal_ms * 1.4);
    EXPECT_DOUBLE_EQ(std::fmod(scale.top, scale.step), 0.0);
  }
}

TEST(TimingCheckPlot, MissedRefreshesAreIntervalsOverOneAndAHalfPeriods) {
  const std::vector<double> times = {0, 0.010, 0.020, 0.040, 0.0549, 0.0649, 0.100};
  EXPECT_EQ(MissedRefreshTimes(times, 10), (std::vector<double>{0.040, 0.100}));
  EXPECT_TRUE(MissedRefreshTimes({}, 10).empty());
  EXPECT_TRUE(MissedRefreshTimes({1.0}, 10).empty());
}

// Counts pixels of exactly `colour` in the columns around x, between rows top and bottom.
int PixelsNear(const QImage& image, int x, int top, int bottom, const QColor& colour) {
  int count = 0;
  for (int column = std::max(0, x - 6); column <= std::min(image.width() - 1, x + 6); ++column) {
    for (int row = top; row <= bottom; ++row) {
      if (image.pixelColor(column, row) == colour) ++count;
    }
  }
  return count;
}

TEST(TimingCheckPlot, MarksEachMissedRefreshAndLateUpdateAndNamesTheVerdict) {
  test::EnsureQtApplication();
  // Ten seconds at 100 Hz with one missed refresh at 3 s and one late update at 7 s.
  TimingCheckPlotData data;
  for (int i = 0; i <= 1000; ++i) {
    if (i != 300) data.event_times.push_back(i * 0.01);
  }
  data.late_update_times = {7.0};
  data.nominal_ms = 10;
  data.verdict = timing::TimingVerdict::kFail;
  data.backend = "clock";
  const QImage image = RenderTimingCheckPlot(data);
  ASSERT_EQ(image.size(), QSize(1200, 800));
  EXPECT_EQ(image.text("Verdict"), "FAIL");
  EXPECT_EQ(image.text("Missed"), "1");
  EXPECT_EQ(image.text("Late"), "1");
  // The series' plot spans 80 to 1150 pixels for 0 to 10 s, 100 to 430 down.
  auto x_of = [](double seconds) { return static_cast<int>(80 + seconds / 10 * 1070); };
  EXPECT_GT(PixelsNear(image, x_of(3.01), 100, 130, MissedRefreshColour()), 10);
  EXPECT_EQ(PixelsNear(image, x_of(5), 100, 130, MissedRefreshColour()), 0);
  EXPECT_GT(PixelsNear(image, x_of(7), 400, 430, LateUpdateColour()), 10);
  EXPECT_EQ(PixelsNear(image, x_of(5), 400, 430, LateUpdateColour()), 0);

  data.verdict = timing::TimingVerdict::kUnlocked;
  EXPECT_EQ(RenderTimingCheckPlot(data).text("Verdict"), "UNLOCKED");
}

TEST(TimingCheckPlot, PresentedFramesGetAPanelWithLateAndSkippedFramesMarkedWhereTheyHappened) {
  test::EnsureQtApplication();
  // Ten seconds at 100 Hz; a frame handed over at every refresh, each shown 8 ms later, but the
  // one at 3 s came a refresh late and the one at 6 s was skipped.
  TimingCheckPlotData data;
  for (int i = 0; i <= 1000; ++i) {
    data.event_times.push_back(i * 0.01);
    PresentedPlotFrame frame;
    frame.time = i * 0.01;
    frame.latency_ms = 8;
    if (i == 300) {
      frame.latency_ms = 18;
      frame.refreshes_late = 1;
    }
    if (i == 600) {
      frame.latency_ms = 0;
      frame.skipped = true;
    }
    data.presented_frames.push_back(frame);
  }
  data.nominal_ms = 10;
  data.verdict = timing::TimingVerdict::kFail;
  data.backend = "present";

  // Without the flag the picture is the plain one.
  const QImage plain = RenderTimingCheckPlot(data);
  EXPECT_EQ(plain.size(), QSize(1200, 800));
  EXPECT_TRUE(plain.text("Presented").isEmpty());

  data.presented = true;
  const QImage image = RenderTimingCheckPlot(data);
  ASSERT_EQ(image.size(), QSize(1200, 1150));
  EXPECT_EQ(image.text("Presented"), "1000");
  EXPECT_EQ(image.text("PresentedLate"), "1");
  EXPECT_EQ(image.text("Skipped"), "1");
  // The frames' panel spans 80 to 840 pixels for 0 to 10 s, 860 to 1100 down.
  auto x_of = [](double seconds) { return static_cast<int>(80 + seconds / 10 * 760); };
  EXPECT_GT(PixelsNear(image, x_of(3), 860, 1100, LateFrameColour()), 10);
  EXPECT_EQ(PixelsNear(image, x_of(5), 860, 1100, LateFrameColour()), 0);
  EXPECT_GT(PixelsNear(image, x_of(6), 860, 890, SkippedFrameColour()), 10);
  EXPECT_EQ(PixelsNear(image, x_of(5), 860, 890, SkippedFrameColour()), 0);
  // The upper panels are the plain picture's: nothing missed, nothing late.
  EXPECT_EQ(PixelsNear(image, x_of(3), 100, 430, MissedRefreshColour()), 0);
}

}  // namespace
}  // namespace dualtask::report
