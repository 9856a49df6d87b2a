#include <gtest/gtest.h>

#include <vector>

#include "recording/log.h"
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
  timer.OnHighPrecisionVideoTimer = [&](uint32_t, uint32_t, Extended, int64_t, int64_t, Extended,
                                        int64_t, int64_t, Extended, int64_t) { ++video; };
  timer.OnHighPrecisionUpdate = [&](uint32_t, uint32_t, int32_t periods_left, Extended, Extended,
                                    Extended) {
    ++updates;
    if (periods_left < 0) ++late;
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

}  // namespace
}  // namespace dualtask::timing
