/*
 * Checks the simulated display and its virtual clock against exact numbers. Two tests drive a real
 * timer through the rig and count the events its handlers receive; the third asks the display
 * directly for line times, without a timer.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/log.h"
#include "support/fake_host.h"
#include "timing/headless_timer_rig.h"

namespace dualtask::timing {
namespace {

TEST(HeadlessTimerRig, CalibratesExactlyAndPacesEventsByTheSimulatedFrames) {
  ResetLogForTesting();
  HeadlessTimerRig rig(100, 806);
  THPVideoTimer timer(rig.platform());
  EXPECT_EQ(timer.TicksPerSecond(), 3e9);
  EXPECT_EQ(timer.ProcessorSpeed(), 3000.0);
  timer.SetTimePeriod(0);
  timer.SetUpdateEventRefreshPeriods(2);
  EXPECT_EQ(timer.VideoFrequency(), 100u);

  int video = 0;
  int updates = 0;
  int late = 0;
  timer.OnHighPrecisionVideoTimer = [&](const VideoTimerEvent&) { ++video; };
  timer.OnHighPrecisionUpdate = [&](const VideoTimerEvent& e) {
    ++updates;
    // Zero marks an update delivered in the refresh it was due; below zero, a further refresh has
    // passed first.
    if (e.periods_left < 0) ++late;
  };
  timer.SetUpdateEventMinimumScanLine(500);
  timer.SetEnabled(true);
  rig.RunFor(timer, 630.0);
  EXPECT_EQ(video, 63000);
  // The last update is due at line 500 of the frame that begins exactly at the end.
  EXPECT_EQ(updates, 31499);
  EXPECT_EQ(late, 0);
  EXPECT_NEAR(timer.ElapsedSeconds(), 630.0, 0.01);
}

TEST(HeadlessTimerRig, RunUntilStopsAtThePredicateOrGivesUp) {
  HeadlessTimerRig rig(75, 806);
  THPVideoTimer timer(rig.platform());
  timer.SetTimePeriod(0);
  int video = 0;
  timer.OnHighPrecisionVideoTimer = [&](auto...) { ++video; };
  timer.SetEnabled(true);
  // At 75 Hz the 150th refresh comes 150 / 75 = 2.0 s into the run.
  EXPECT_TRUE(rig.RunUntil(timer, [&] { return video == 150; }));
  EXPECT_EQ(video, 150);
  EXPECT_NEAR(timer.ElapsedSeconds(), 2.0, 1.0 / 75);
  timer.SetEnabled(false);
  // The disabled timer raises no more video events, so the count stays at 150 and only the 5 s
  // limit can end the wait.
  const double before = rig.Seconds();
  EXPECT_FALSE(rig.RunUntil(
      timer, [&] { return video > 150; }, 5.0));
  EXPECT_NEAR(rig.Seconds() - before, 5.0, 1e-9);
}

TEST(HeadlessTimerRig, BeamIsExactAtEveryLine) {
  HeadlessTimerRig rig(60, 806);
  const SimulatedDisplay& display = rig.display();
  // 50 000 000 ticks per frame at 3 GHz.
  EXPECT_EQ(display.TimeOfLine(0, 0), 0u);
  EXPECT_EQ(display.TimeOfLine(2, 0), 100'000'000u);
  for (uint32_t line : {1u, 403u, 805u}) {
    // A line lasts 50 000 000 / 806, about 62 034.7 ticks, so its start must round up to a whole
    // tick; rounded down, that tick would still belong to the line before.
    const uint64_t t = display.TimeOfLine(7, line);
    EXPECT_EQ(display.LineAt(t), line);
    EXPECT_EQ(display.LineAt(t - 1), line - 1);
    EXPECT_EQ(display.FrameAt(t), 7u);
  }
  EXPECT_EQ(display.NextReading(display.TimeOfLine(3, 805)), display.TimeOfLine(4, 0));
}

}  // namespace
}  // namespace dualtask::timing
