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

TEST(TimingCheckReport, PassNeedsLockedRefreshesNoMissNoLateUpdateAndAnSdOfAtMostOneMillisecond) {
  TimingCheckResult good;
  good.locked = true;
  good.video_events = 1000;
  good.interval_sd_ms = 1.0;
  struct Case {
    const char* what;
    void (*change)(TimingCheckResult&);
    TimingVerdict verdict;
  };
  const Case cases[] = {
      {"locked, within limits", [](TimingCheckResult&) {}, TimingVerdict::kPass},
      {"a missed boundary", [](TimingCheckResult& r) { r.missed = 1; }, TimingVerdict::kFail},
      {"a late update", [](TimingCheckResult& r) { r.late_updates = 1; }, TimingVerdict::kFail},
      {"SD over 1 ms", [](TimingCheckResult& r) { r.interval_sd_ms = 1.001; },
       TimingVerdict::kFail},
      {"no events", [](TimingCheckResult& r) { r.video_events = 0; }, TimingVerdict::kFail},
      {"clock model within limits", [](TimingCheckResult& r) { r.locked = false; },
       TimingVerdict::kUnlocked},
      {"clock model with a miss",
       [](TimingCheckResult& r) {
         r.locked = false;
         r.missed = 2;
       },
       TimingVerdict::kFail},
  };
  for (const Case& c : cases) {
    TimingCheckResult r = good;
    c.change(r);
    EXPECT_EQ(Verdict(r), c.verdict) << c.what;
    EXPECT_EQ(Passes(r), c.verdict == TimingVerdict::kPass) << c.what;
    const std::string name = VerdictName(c.verdict);
    EXPECT_NE(FormatTimingCheckText(r).find("\n" + name), std::string::npos) << c.what;
    EXPECT_NE(FormatTimingCheckJson(r).find("\"verdict\": \"" + name + "\""), std::string::npos)
        << c.what;
    EXPECT_NE(FormatTimingCheckJson(r).find(std::string("\"pass\": ") +
                                            (c.verdict == TimingVerdict::kPass ? "true" : "false")),
              std::string::npos)
        << c.what;
  }
  // Each verdict has a status of its own, apart from 2 (the check could not run).
  EXPECT_EQ(VerdictExitStatus(TimingVerdict::kPass), 0);
  EXPECT_EQ(VerdictExitStatus(TimingVerdict::kFail), 1);
  EXPECT_EQ(VerdictExitStatus(TimingVerdict::kUnlocked), 3);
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
