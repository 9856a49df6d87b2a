// The timing check's interval statistics and its verdict.

#include "timing/timing_check_report.h"

#include <gtest/gtest.h>

namespace dualtask::timing {
namespace {

TEST(TimingCheckReport, IntervalStatisticsOfEventTimes) {
  struct Case {
    std::vector<double> times;
    double mean, sd, max;
  };
  const Case cases[] = {
      {{}, 0, 0, 0},
      {{1.0}, 0, 0, 0},
      {{1.0, 1.01}, 10, 0, 10},
      {{0, 0.010, 0.020, 0.030}, 10, 0, 10},
      // One missed refresh: intervals 10, 20, 10 ms.
      {{0, 0.010, 0.030, 0.040}, 40.0 / 3, 5.773503, 20},
  };
  for (const Case& c : cases) {
    TimingCheckResult r;
    FillIntervalStatistics(c.times, r);
    EXPECT_NEAR(r.interval_mean_ms, c.mean, 1e-6) << c.times.size();
    EXPECT_NEAR(r.interval_sd_ms, c.sd, 1e-6) << c.times.size();
    EXPECT_NEAR(r.interval_max_ms, c.max, 1e-6) << c.times.size();
  }
}

TEST(TimingCheckReport, PassNeedsNoMissNoLateUpdateAndAnSdOfAtMostOneMillisecond) {
  TimingCheckResult good;
  good.video_events = 1000;
  good.interval_sd_ms = 1.0;
  EXPECT_TRUE(Passes(good));
  auto with = [&](auto change) {
    TimingCheckResult r = good;
    change(r);
    return Passes(r);
  };
  EXPECT_FALSE(with([](TimingCheckResult& r) { r.missed = 1; }));
  EXPECT_FALSE(with([](TimingCheckResult& r) { r.late_updates = 1; }));
  EXPECT_FALSE(with([](TimingCheckResult& r) { r.interval_sd_ms = 1.001; }));
  EXPECT_FALSE(with([](TimingCheckResult& r) { r.video_events = 0; }));
  EXPECT_NE(FormatTimingCheckText(good).find("\nPASS\n"), std::string::npos);
  EXPECT_NE(FormatTimingCheckJson(good).find("\"pass\": true}"), std::string::npos);
}

TEST(TimingCheckReport, JsonEscapesTextAndNeverWritesNan) {
  TimingCheckResult r;
  r.backend = "clo\"ck\\";
  r.clock_ppm = 0.0 / 0.0;
  const std::string json = FormatTimingCheckJson(r);
  EXPECT_NE(json.find("\"backend\": \"clo\\\"ck\\\\\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"clock_ppm\": null"), std::string::npos) << json;
}

}  // namespace
}  // namespace dualtask::timing
