// On the virtual clock the timer may jump from one reading that can make an event due to the
// next instead of reading the beam several times a frame. The jump is only a cheaper path: every
// event must come with the same time, arguments and order as on the emulated beam, whatever the
// rate, the update's line and period, late readings, slow handlers, or a run restarted from a
// handler.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "core/log.h"
#include "timing/headless_timer_rig.h"
#include "timing/hp_video_timer.h"
#include "timing/hp_video_timer_thread.h"
#include "timing/timing_summary.h"

namespace dualtask::timing {
namespace {

struct Event {
  char kind;  // 'V' video, 'U' update
  Extended seconds;
  int32_t periods_left;
  Extended accuracy;
  bool operator==(const Event&) const = default;
};

struct Scenario {
  const char* what;
  uint32_t hz;
  uint32_t minimum_line;
  uint32_t refresh_periods;
  uint64_t late_frame = 0;  // the reading due in this frame comes `late_by` frames later
  uint64_t late_by = 0;
  uint32_t late_line = 0;
  uint32_t slow_video = 0;  // this video handler takes `slow_ticks` of virtual time
  uint64_t slow_ticks = 0;
  uint32_t restart_video = 0;  // this video handler disables the timer and enables it again
  uint64_t start_ticks = 0;    // where the clock stands when the timer is enabled
};

struct Played {
  std::vector<Event> events;
  TimingSummary summary;
  uint32_t readings = 0;
};

Played Play(const Scenario& c, bool jump, uint64_t frames) {
  ResetLogForTesting();
  HeadlessTimerRig rig(c.hz, 806);
  rig.set_jump_to_events(jump);
  THPVideoTimer timer(rig.platform());
  timer.SetTimePeriod(0);
  timer.SetUpdateEventRefreshPeriods(c.refresh_periods);
  timer.SetUpdateEventMinimumScanLine(c.minimum_line);
  Played run;
  uint32_t videos = 0;
  timer.OnHighPrecisionVideoTimer = [&](const VideoTimerEvent& e) {
    run.events.push_back({'V', e.seconds, 0, 0});
    ++videos;
    if (videos == c.slow_video) rig.clock().AdvanceTicks(c.slow_ticks);
    if (videos == c.restart_video) {
      timer.SetEnabled(false);
      timer.SetEnabled(true);
    }
  };
  timer.OnHighPrecisionUpdate = [&](const VideoTimerEvent& e) {
    run.events.push_back({'U', e.seconds, e.periods_left, e.accuracy});
  };
  if (c.late_by > 0) rig.display().DelayReading(c.late_frame, c.late_by, c.late_line);
  if (c.start_ticks > 0) rig.clock().SetTicks(c.start_ticks);
  timer.SetEnabled(true);
  rig.RunFrames(timer, frames);
  run.summary = timer.Summary();
  run.readings = timer.Thread().scan_state().period.total_count;
  return run;
}

TEST(EventJump, EveryEventComesAsOnTheEmulatedBeam) {
  constexpr uint64_t kFrameAt100 = 30'000'000;
  const Scenario cases[] = {
      {"100 Hz, updates every 2 refreshes at line 432", 100, 432, 2},
      {"60 Hz, updates every refresh at line 0", 60, 0, 1},
      {"144 Hz, updates every 3 refreshes at the last line", 144, 805, 3},
      {"an update line below the frame", 100, 900, 2},
      {"no updates", 75, 300, 0},
      {"enabled mid-frame", 100, 432, 2, 0, 0, 0, 0, 0, 0, 3 * kFrameAt100 + 12'345'678},
      {"enabled on a frame's start", 100, 432, 2, 0, 0, 0, 0, 0, 0, 5 * kFrameAt100},
      {"a reading 3 frames late", 100, 432, 2, 40, 3},
      {"a reading 20 frames late, into the frame", 100, 432, 2, 40, 20, 600},
      {"a handler that takes 5 frames", 100, 432, 2, 0, 0, 0, 30, 5 * kFrameAt100},
      {"a handler that takes part of a frame", 100, 432, 2, 0, 0, 0, 31, kFrameAt100 / 3},
      {"a handler that restarts the run", 100, 432, 2, 0, 0, 0, 0, 0, 25},
  };
  for (const Scenario& c : cases) {
    SCOPED_TRACE(c.what);
    const uint64_t frames = 3 * c.hz;
    const Played emulated = Play(c, false, frames);
    const Played jumped = Play(c, true, frames);
    ASSERT_GT(emulated.events.size(), frames / 2);
    ASSERT_EQ(jumped.events.size(), emulated.events.size());
    for (size_t i = 0; i < emulated.events.size(); ++i) {
      ASSERT_EQ(jumped.events[i], emulated.events[i])
          << "event " << i << " (" << emulated.events[i].kind << " at "
          << static_cast<double>(emulated.events[i].seconds) << ")";
    }
    EXPECT_EQ(jumped.summary.refreshes, emulated.summary.refreshes);
    EXPECT_EQ(jumped.summary.missed, emulated.summary.missed);
    EXPECT_EQ(jumped.summary.caught_up, emulated.summary.caught_up);
    EXPECT_EQ(jumped.summary.late_updates, emulated.summary.late_updates);
    EXPECT_EQ(jumped.summary.largest_lateness_s, emulated.summary.largest_lateness_s);
    // The point of the jump: the readings between the events are left out.
    EXPECT_LE(jumped.readings, 2 * frames + 8) << "of " << emulated.readings;
  }
}

// A display that does not number its frames shows a boundary only by the beam's drop between two
// readings: there the readings in between are needed, and the jump is not taken.
TEST(EventJump, FramesCountedByTheBeamKeepTheirReadings) {
  for (const bool jump : {false, true}) {
    ResetLogForTesting();
    HeadlessTimerRig rig(100, 806);
    rig.set_jump_to_events(jump);
    rig.display().set_frame_index(false);
    THPVideoTimer timer(rig.platform());
    timer.SetTimePeriod(0);
    timer.SetEnabled(true);
    rig.RunFrames(timer, 100);
    EXPECT_EQ(timer.Summary().refreshes, 100u) << (jump ? "jump" : "emulated");
  }
}

}  // namespace
}  // namespace dualtask::timing
