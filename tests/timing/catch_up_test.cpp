// A polling thread that wakes late, or a handler that returns late, on a display that numbers its
// frames: every refresh is still delivered, in order, with its own frame's time, and the updates
// that fell due between them, so the experiment keeps the display's pace.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/log.h"
#include "timing/headless_timer_rig.h"
#include "timing/hp_video_timer.h"
#include "timing/timing_summary.h"

namespace dualtask::timing {
namespace {

constexpr uint32_t kHz = 100;
constexpr uint32_t kLines = 806;
constexpr uint64_t kFrameTicks = 30'000'000;  // 3 GHz / 100 Hz

struct Event {
  char kind;  // 'V' video, 'U' update
  Extended seconds;
  int32_t periods_left;
  Extended accuracy;
  Extended boundary_seconds = 0;  // 'V': when the loop saw the boundary
};

// A timer on the simulated display, enabled at a frame's start, recording every event.
struct Recorder {
  explicit Recorder(uint32_t minimum_line) {
    ResetLogForTesting();
    timer.SetTimePeriod(0);
    timer.SetUpdateEventRefreshPeriods(2);
    timer.SetUpdateEventMinimumScanLine(minimum_line);
    timer.OnHighPrecisionVideoTimer = [this](const VideoTimerEvent& e) {
      events.push_back({'V', e.seconds, 0, 0, e.boundary_seconds});
      if (on_video) on_video(events.size());
    };
    timer.OnHighPrecisionUpdate = [this](const VideoTimerEvent& e) {
      events.push_back({'U', e.seconds, e.periods_left, e.accuracy});
    };
    // The run starts at a frame's start: frame f of the run begins f * 10 ms after the mark.
    rig.clock().SetTicks(10 * kFrameTicks);
    timer.SetEnabled(true);
  }

  HeadlessTimerRig rig{kHz, kLines};
  THPVideoTimer timer{rig.platform()};
  std::vector<Event> events;
  // Called after each video event is recorded, with the number of events so far.
  std::function<void(size_t)> on_video;
};

std::string Kinds(const std::vector<Event>& events) {
  std::string kinds;
  for (const Event& e : events) kinds += e.kind;
  return kinds;
}

TEST(CatchUp, LateWakeUpsAndASlowHandlerDeliverEveryRefreshWithItsFramesTime) {
  struct Case {
    const char* what;
    uint64_t late_frames;     // the reading due in frame 40 comes this many frames later
    uint64_t handler_frames;  // the 30th video handler takes this many frames
    uint32_t minimum_line;
    uint64_t caught_up;
  };
  const Case cases[] = {
      {"woken 1 frame late", 1, 0, 0, 1},
      {"woken 3 frames late", 3, 0, 0, 3},
      {"woken 20 frames late", 20, 0, 0, 20},
      {"woken 20 frames late, updates wait for line 500", 20, 0, 500, 20},
      {"woken 3 frames late, updates wait for line 805", 3, 0, 805, 3},
      {"a handler that takes 5 frames", 0, 5, 0, 4},
      {"a handler that takes 5 frames, updates wait for line 500", 0, 5, 500, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Recorder idle(c.minimum_line);
    idle.rig.RunFrames(idle.timer, 100);

    Recorder late(c.minimum_line);
    if (c.late_frames > 0) late.rig.display().DelayReading(10 + 40, c.late_frames);
    size_t videos = 0;
    late.on_video = [&](size_t) {
      if (++videos == 30 && c.handler_frames > 0) {
        late.rig.clock().AdvanceTicks(c.handler_frames * kFrameTicks);
      }
    };
    late.rig.RunFrames(late.timer, 100);

    // The same refreshes and updates, in the same order, with the same periods left: the
    // experiment's phases and steps cannot tell the runs apart.
    ASSERT_EQ(Kinds(late.events), Kinds(idle.events));
    for (size_t i = 0; i < idle.events.size(); ++i) {
      SCOPED_TRACE(i);
      const Event& a = idle.events[i];
      const Event& b = late.events[i];
      EXPECT_EQ(b.periods_left, a.periods_left);
      // A refresh or an update delivered in its own frame, after the handler's stall, comes at the
      // reading that found it; every other one at its own frame's moment.
      const bool after_slow_handler = c.handler_frames > 0 && b.seconds > a.seconds + 1e-9L;
      if (after_slow_handler) {
        EXPECT_LT(b.seconds - a.seconds, 1.0L / kHz);
      } else {
        EXPECT_NEAR(static_cast<double>(b.seconds), static_cast<double>(a.seconds), 1e-9);
      }
      // A refresh caught up after a late wake-up is placed at its own frame's boundary, however
      // late its handler runs: the answer window is timed from it.
      if (a.kind == 'V' && c.handler_frames == 0) {
        EXPECT_NEAR(static_cast<double>(b.boundary_seconds),
                    static_cast<double>(a.boundary_seconds), 1e-9);
      }
      if (a.kind == 'U' && i > 2) {
        EXPECT_NEAR(static_cast<double>(b.accuracy), static_cast<double>(a.accuracy), 0.2);
      }
    }
    // Video events come exactly at the frames' starts, one frame apart.
    size_t frame = 0;
    for (const Event& e : idle.events) {
      if (e.kind != 'V') continue;
      ++frame;
      EXPECT_NEAR(static_cast<double>(e.seconds), frame * 0.01, 1e-9);
      EXPECT_NEAR(static_cast<double>(e.boundary_seconds), frame * 0.01, 1e-9);
    }

    const TimingSummary idle_summary = idle.timer.Summary();
    const TimingSummary s = late.timer.Summary();
    EXPECT_EQ(s.refreshes, idle_summary.refreshes);
    EXPECT_EQ(s.missed, 0u);
    EXPECT_EQ(s.late_updates, 0u);
    EXPECT_EQ(s.caught_up, c.caught_up);
    EXPECT_EQ(idle_summary.caught_up, 0u);
    const double late_by = c.late_frames > 0 ? c.late_frames * 0.01 : (c.handler_frames - 1) * 0.01;
    EXPECT_GE(s.largest_lateness_s, late_by - 1e-9);
    EXPECT_LT(s.largest_lateness_s, late_by + 0.01);
  }
}

// A stall longer than the longest catch-up (half a second): the frames further back are given
// up and counted as missed, so the events never lag the display by more than that.
TEST(CatchUp, AStallBeyondHalfASecondGivesUpTheOldestFrames) {
  Recorder late(0);
  late.rig.display().DelayReading(10 + 40, 80);
  late.rig.RunFrames(late.timer, 200);
  const TimingSummary s = late.timer.Summary();
  // Frames 41 to 120 of the run were not read in time: the oldest 31 are given up, 49 caught up.
  EXPECT_EQ(s.missed, 31u);
  EXPECT_EQ(s.caught_up, 49u);
  EXPECT_EQ(s.refreshes + s.missed, 200u);
  EXPECT_LE(s.largest_lateness_s, 0.5 + 1e-9);
}

// Without frame numbers a refresh that passes unread is lost, as the beam shows it: the rule for
// a back end that cannot count its frames.
TEST(CatchUp, WithoutFrameNumbersAReadingThatComesLateLosesTheRefreshesBetween) {
  Recorder idle(0);
  idle.rig.display().set_frame_index(false);
  idle.rig.RunFrames(idle.timer, 100);
  Recorder late(0);
  late.rig.display().set_frame_index(false);
  late.rig.display().DelayReading(10 + 40, 3, 400);
  late.rig.RunFrames(late.timer, 100);
  const TimingSummary s = late.timer.Summary();
  EXPECT_EQ(s.refreshes, idle.timer.Summary().refreshes - 3);
  EXPECT_EQ(s.missed, 3u);
  EXPECT_EQ(s.caught_up, 0u);
}

// A reading that comes late into the frame after a long stall: the frames between are caught up,
// the current one comes at the reading, and the run's clock never stamps a refresh before its
// frame or after the reading that found it.
TEST(CatchUp, CaughtUpTimesLieBetweenTheirFrameAndTheReading) {
  Recorder late(0);
  late.rig.display().DelayReading(10 + 20, 7, 600);
  late.rig.RunFrames(late.timer, 60);
  size_t frame = 0;
  for (const Event& e : late.events) {
    if (e.kind != 'V') continue;
    ++frame;
    const Extended start = frame * 0.01L;
    if (frame == 27) {
      // The frame of the late reading, 600 of 806 lines down.
      EXPECT_NEAR(static_cast<double>(e.seconds - start), 0.01 * 600 / 806, 1e-6);
    } else {
      EXPECT_NEAR(static_cast<double>(e.seconds), static_cast<double>(start), 1e-9) << frame;
    }
  }
  EXPECT_EQ(frame, 60u);
  EXPECT_EQ(late.timer.Summary().caught_up, 7u);
}

}  // namespace
}  // namespace dualtask::timing
