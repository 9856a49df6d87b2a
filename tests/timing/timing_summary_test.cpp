// A run's timing summary: counted from the polling loop's boundaries and update deliveries.

#include "timing/timing_summary.h"

#include <gtest/gtest.h>

#include "recording/log.h"
#include "timing/headless_timer_rig.h"
#include "timing/hp_video_timer.h"
#include "timing/run_timing_log.h"

namespace dualtask::timing {
namespace {

TEST(TimingSummaryCounter, GapsOfMoreThanOneFrameCountTheFramesBetweenAsMissed) {
  TimingSummaryCounter counter;
  // 100 Hz: boundaries at 10, 20, 50 (two missed), 61 (a late reading, none missed), 75 ms
  // (1.4 frames: rounds to one, none missed) and 90 ms (1.5 frames: one missed).
  for (const double ms : {10.0, 20.0, 50.0, 61.0, 75.0, 90.0}) counter.Boundary(ms / 1000, 100);
  counter.Update(0.020, 0);
  counter.Update(0.061, -2);
  counter.Update(0.090, 0);
  const TimingSummary s = counter.Read();
  EXPECT_EQ(s.refreshes, 6u);
  EXPECT_EQ(s.missed, 3u);
  EXPECT_EQ(s.updates, 3u);
  EXPECT_EQ(s.late_updates, 1u);
  EXPECT_NEAR(s.largest_update_gap_s, 0.041, 1e-9);

  // Where the reading fell in its frame separates a late reading from a miss: at 25 ms a reading
  // half-way down the frame that began at 20 ms misses nothing; at 41 ms a reading a tenth down
  // its frame began at 40 ms, so the frame of 30 ms passed unseen.
  TimingSummaryCounter placed;
  placed.Boundary(0.010, 100, 0.0);
  placed.Boundary(0.025, 100, 0.5);
  EXPECT_EQ(placed.Read().missed, 0u);
  placed.Boundary(0.041, 100, 0.1);
  EXPECT_EQ(placed.Read().missed, 1u);

  counter.Reset();
  const TimingSummary empty = counter.Read();
  EXPECT_EQ(empty.refreshes + empty.missed + empty.updates + empty.late_updates, 0u);
  EXPECT_EQ(empty.largest_update_gap_s, 0);
}

class SummaryOfARun : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLogForTesting();
    timer.SetTimePeriod(0);
    timer.SetUpdateEventRefreshPeriods(2);
    timer.SetUpdateEventMinimumScanLine(400);
  }
  HeadlessTimerRig rig{100, 1000};
  THPVideoTimer timer{rig.platform()};
};

TEST_F(SummaryOfARun, APunctualPollerMissesNothing) {
  timer.SetEnabled(true);
  rig.RunFor(timer, 2.0);
  const TimingSummary s = timer.Summary();
  EXPECT_EQ(s.backend, "simulated");
  EXPECT_FALSE(s.locked);
  EXPECT_NEAR(static_cast<double>(s.refreshes), 200, 1);
  EXPECT_EQ(s.missed, 0u);
  EXPECT_NEAR(static_cast<double>(s.updates), 100, 1);
  EXPECT_EQ(s.late_updates, 0u);
  EXPECT_NEAR(s.largest_update_gap_s, 0.020, 1e-6);
}

TEST_F(SummaryOfARun, APollerThatReadsEveryFifteenMillisecondsLosesFramesByTheBeam) {
  // Readings 15 ms apart on a 10 ms frame: every other boundary falls between two readings where
  // the line has not dropped, so frames pass unseen and updates come periods late.
  rig.display().set_frame_index(false);
  rig.set_poll_interval_ns(15'000'000);
  timer.SetEnabled(true);
  rig.RunFor(timer, 3.0);
  const TimingSummary s = timer.Summary();
  EXPECT_GT(s.missed, 0u);
  EXPECT_EQ(s.caught_up, 0u);
  // Every frame is either seen or counted missed.
  EXPECT_NEAR(static_cast<double>(s.refreshes + s.missed), 300, 3);
  // Updates wait for a seen boundary, so they come further apart than two frames.
  EXPECT_GT(s.largest_update_gap_s, 0.025);

  // Enabling again starts a new count.
  timer.SetEnabled(true);
  EXPECT_EQ(timer.Summary().refreshes, 0u);
}

TEST_F(SummaryOfARun, APollerThatReadsEveryFifteenMillisecondsCatchesUpNumberedFrames) {
  // The same poller on a display that numbers its frames: the frames it reads no line of are
  // delivered late, never lost, and no update is late.
  rig.set_poll_interval_ns(15'000'000);
  timer.SetEnabled(true);
  rig.RunFor(timer, 3.0);
  const TimingSummary s = timer.Summary();
  EXPECT_EQ(s.missed, 0u);
  EXPECT_NEAR(static_cast<double>(s.refreshes), 300, 3);
  // Readings at 0, 15, 30, ... ms: the frame of 20 ms is found at 30, a frame late, and so on.
  EXPECT_NEAR(static_cast<double>(s.caught_up), 100, 2);
  EXPECT_NEAR(s.largest_lateness_s, 0.010, 1e-9);
  EXPECT_EQ(s.late_updates, 0u);
  EXPECT_NEAR(static_cast<double>(s.updates), 150, 1);
}

TEST_F(SummaryOfARun, ClosesTheLogWithOneLineOfFigures) {
  timer.SetEnabled(true);
  rig.RunFor(timer, 1.0);
  ResetLogForTesting();
  LogRunTiming(timer, 1.0042, 1);
  EXPECT_EQ(LogLineCount(), 1u);
  EXPECT_EQ(LogText(), FormatTimingSummary(timer.Summary(), 1.0042, 1) + "\r\n");
}

TEST(FormatTimingSummary, SaysEveryFigureInOneLine) {
  TimingSummary s;
  s.backend = "drm";
  s.locked = true;
  s.refreshes = 1499;
  s.missed = 1;
  s.updates = 750;
  s.late_updates = 2;
  s.largest_update_gap_s = 0.03334;
  s.caught_up = 3;
  s.largest_lateness_s = 0.03125;
  EXPECT_EQ(FormatTimingSummary(s, 15.0163, 15),
            "Timing: drm (locked to the monitor), 1499 refreshes seen, 1 missed refresh "
            "boundaries, 3 caught up (largest lateness 31.2 ms), 2 late updates of 750, largest "
            "gap between updates 33.3 ms, run 15.016 s by the clock for 15 s nominal");
}

TEST(TimingReport, NamesTheBackEndAndTheCalibration) {
  ResetLogForTesting();
  HeadlessTimerRig rig(60, 806);
  THPVideoTimer timer(rig.platform());
  timer.SetTimePeriod(0);
  const std::vector<std::string> lines = timer.TimingReport();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(),
            "Time base: 3000.000000 MHz counter, calibrated over 1.000 s against the monotonic "
            "clock to within 0.00 ppm");
}

}  // namespace
}  // namespace dualtask::timing
