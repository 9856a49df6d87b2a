// The polling loop driven with exact scan-line readings at exact virtual times.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/log.h"
#include "timing/headless_timer_rig.h"
#include "timing/hp_video_timer.h"
#include "timing/hp_video_timer_thread.h"

namespace dualtask::timing {
namespace {

// A flat copy of the event and its period readings, so a test can look at them after the handler
// has returned. The handler in SetUp fills it by position with a braced list, so the order of the
// fields here must match the order there.
struct VideoEvent {
  uint32_t previous, line;
  Extended seconds;
  int64_t scan_count, total_scan_count;
  Extended sum_scan_seconds;
  int64_t sum_line_differences, maximum_line_difference;
  Extended maximum_seconds_difference;
  int64_t same_count;
};

// `periods_left` is 0 for an update delivered on time and negative when further boundaries passed
// while it waited for its scan line.
struct UpdateEvent {
  uint32_t previous, line;
  int32_t periods_left;
  Extended seconds, scan_seconds_difference, accuracy;
};

struct TimerEvent {
  Extended seconds, delta;
  int64_t n;
};

// A timer in video mode on a simulated display, recording every event.
class PollingLoop : public ::testing::Test {
 protected:
  explicit PollingLoop(uint32_t hz = 60, uint32_t lines = 806) : rig(hz, lines) {}

  void SetUp() override {
    ResetLogForTesting();
    // The handlers only record, and the tests assert afterwards on the three vectors.
    timer.OnHighPrecisionVideoTimer = [this](const VideoTimerEvent& e) {
      const PeriodReadings& r = e.period;
      video.push_back({e.previous_scan_line, e.scan_line, e.seconds, r.count, r.total_count,
                       r.sum_seconds, r.sum_line_differences, r.maximum_line_difference,
                       r.maximum_seconds_difference, r.same_line_count});
      // Runs after the event is stored, so a hook that disables the timer still leaves the event
      // that triggered it in `video`.
      if (on_video) on_video();
    };
    timer.OnHighPrecisionUpdate = [this](const VideoTimerEvent& e) {
      updates.push_back({e.previous_scan_line, e.scan_line, e.periods_left, e.seconds,
                         e.scan_seconds_difference, e.accuracy});
    };
    timer.OnHighPrecisionTimer = [this](Extended s, Extended d, int64_t n) {
      ticks.push_back({s, d, n});
    };
  }

  // A time period of 0 selects video events. A positive period gives periodic events instead, and
  // a negative one gives both, as the last two tests show. The update settings go in before
  // enabling, so they hold from the first reading.
  void EnableVideo(uint32_t refresh_periods, uint32_t minimum_line = 0) {
    timer.SetTimePeriod(0);
    timer.SetUpdateEventRefreshPeriods(refresh_periods);
    timer.SetUpdateEventMinimumScanLine(minimum_line);
    timer.SetEnabled(true);
  }

  // One reading at `ms` milliseconds after the start mark.
  bool Feed(long double ms, uint32_t line) {
    // The clock runs at 3e9 ticks a second, so 7 ms is 21,000,000 ticks. The time is absolute from
    // the current start mark, not added to the previous reading, so the times within one run have
    // to rise.
    rig.clock().SetTicks(timer.StartStamp() + static_cast<uint64_t>(std::llround(ms * 3e6L)));
    return timer.Thread().FeedScanLine(line);
  }

  // Must stay declared before `timer`, whose initialiser calls `rig.platform()`: members are built
  // in the order of declaration.
  HeadlessTimerRig rig;
  THPVideoTimer timer{rig.platform()};
  std::vector<VideoEvent> video;
  std::vector<UpdateEvent> updates;
  std::vector<TimerEvent> ticks;
  // Empty unless a test sets it to act on the timer from inside the video handler.
  std::function<void()> on_video;
};

TEST_F(PollingLoop, BoundaryIsADropOfMoreThanHundredLines) {
  struct Case {
    uint32_t from, to;
    bool boundary;
  };
  // The limit is exclusive: 700 to 600 drops by exactly 100 and is no boundary, while 599 is one
  // line more and is. A rising line is no boundary either.
  const Case cases[] = {{700, 600, false}, {700, 599, true}, {100, 0, false},  {101, 0, true},
                        {700, 701, false}, {805, 3, true},   {300, 250, false}};
  EnableVideo(0);
  long double ms = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    Feed(ms, c.from);
    // Taken after the `from` reading, because that reading can itself be a boundary: going from
    // 599, the end of the second case, to the third case's 100 drops 499 lines.
    const size_t before = video.size();
    Feed(ms + 1, c.to);
    ms += 2;
    ASSERT_EQ(video.size() - before, c.boundary ? 1u : 0u);
    if (c.boundary) {
      EXPECT_EQ(video.back().previous, c.from);
      EXPECT_EQ(video.back().line, c.to);
    }
  }
}

TEST_F(PollingLoop, PeriodStatisticsCountChangesSinceThePreviousBoundary) {
  EnableVideo(0);
  // Equal readings are no change; the boundary reading counts in the period it ends.
  Feed(1, 100);
  Feed(2, 100);
  Feed(3, 250);
  Feed(6, 400);
  Feed(7, 10);
  ASSERT_EQ(video.size(), 1u);
  const VideoEvent& first = video[0];
  EXPECT_EQ(first.scan_count, 4);
  EXPECT_EQ(first.total_scan_count, 4);
  EXPECT_EQ(first.sum_line_differences, 100 + 150 + 150 - 390);
  EXPECT_EQ(first.maximum_line_difference, 150);
  EXPECT_NEAR(static_cast<double>(first.maximum_seconds_difference), 0.003, 1e-12);
  EXPECT_NEAR(static_cast<double>(first.sum_scan_seconds), 0.007, 1e-12);  // from the mark
  EXPECT_EQ(first.same_count, 0);
  EXPECT_NEAR(static_cast<double>(first.seconds), 0.007, 1e-12);

  Feed(8, 300);
  Feed(9, 0);
  ASSERT_EQ(video.size(), 2u);
  // The counts of the period began again at the boundary while the total went on: 4 + 2 = 6. The
  // changes are +290 and -300, and the maximum is the signed one.
  EXPECT_EQ(video[1].scan_count, 2);
  EXPECT_EQ(video[1].total_scan_count, 6);
  EXPECT_EQ(video[1].maximum_line_difference, 290);
  EXPECT_NEAR(static_cast<double>(video[1].maximum_seconds_difference), 0.001, 1e-12);

  // A new enabling starts the total again.
  timer.SetEnabled(true);
  // Back to 1 ms, since enabling has set a new start mark and Feed counts from it.
  Feed(1, 500);
  Feed(2, 20);
  ASSERT_EQ(video.size(), 3u);
  EXPECT_EQ(video[2].total_scan_count, 2);
}

TEST_F(PollingLoop, UpdateEveryOtherFrameAtTheFramesFirstReading) {
  EnableVideo(2);
  rig.RunFrames(timer, 120);
  ASSERT_EQ(video.size(), 120u);
  ASSERT_EQ(updates.size(), 60u);
  // 3e9 ticks a second divided by 60 frames.
  const uint64_t frame_ticks = 50'000'000;
  for (size_t i = 0; i < updates.size(); ++i) {
    SCOPED_TRACE(i);
    const UpdateEvent& u = updates[i];
    EXPECT_EQ(u.line, 0u);
    // With two periods to an update, update i belongs to the second boundary of its pair: update 0
    // goes with video event 1, update 1 with video event 3.
    EXPECT_EQ(u.previous, video[2 * i + 1].previous);
    EXPECT_EQ(u.periods_left, 0);
    EXPECT_EQ(u.seconds, video[2 * i + 1].seconds);  // the same pass, no time in between
    if (i > 0) {
      EXPECT_NEAR(static_cast<double>(u.accuracy), 1.0, 1e-9);
    }
  }
  // The first update counts from the start mark.
  EXPECT_NEAR(static_cast<double>(updates[0].accuracy),
              static_cast<double>(updates[0].seconds) * 60 / 2, 1e-9);
  EXPECT_LT(updates[0].accuracy, 1.0L);
  EXPECT_EQ((rig.clock().Ticks()) % frame_ticks, 0u);
}

TEST_F(PollingLoop, RefreshPeriodsZeroGivesVideoEventsOnly) {
  EnableVideo(0);
  rig.RunFrames(timer, 30);
  EXPECT_EQ(video.size(), 30u);
  EXPECT_TRUE(updates.empty());
}

// Google Test builds a fixture with its default constructor, so a display with other dimensions
// needs a class of its own.
class PollingLoop768 : public PollingLoop {
 protected:
  PollingLoop768() : PollingLoop(60, 768) {}
};

TEST_F(PollingLoop768, UpdateWaitsForTheMinimumScanLine) {
  EnableVideo(2, 500);
  rig.RunFrames(timer, 20);
  ASSERT_EQ(updates.size(), 9u);  // the tenth is due at line 500 of the frame just begun
  for (const UpdateEvent& u : updates) {
    EXPECT_EQ(u.line, 500u);
    EXPECT_EQ(u.periods_left, 0);
  }
  EXPECT_NEAR(static_cast<double>(updates[1].accuracy), 1.0, 1e-9);
}

TEST_F(PollingLoop768, MinimumScanLineBeyondTheDisplayHoldsEveryUpdateBack) {
  EnableVideo(2, 2000);
  rig.RunFrames(timer, 20);
  EXPECT_EQ(video.size(), 20u);
  EXPECT_TRUE(updates.empty());
  // Each boundary takes one off whether or not the update could be delivered: from 2, twenty
  // boundaries lead to -18.
  EXPECT_EQ(timer.Thread().scan_state().PeriodsLeft, 2 - 20);
}

TEST_F(PollingLoop, LateUpdateComesAtTheFirstReadingPastTheLineWithPeriodsLeftBelowZero) {
  EnableVideo(2, 500);
  Feed(1, 600);
  Feed(2, 10);  // boundary 1: PeriodsLeft 1
  Feed(3, 400);
  Feed(4, 20);  // boundary 2: due, but line 20 < 500
  EXPECT_TRUE(updates.empty());
  Feed(5, 450);
  Feed(6, 30);   // boundary 3: still below, PeriodsLeft -1
  Feed(7, 520);  // late update at this change
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].previous, 30u);
  EXPECT_EQ(updates[0].line, 520u);
  EXPECT_EQ(updates[0].periods_left, -1);
  EXPECT_NEAR(static_cast<double>(updates[0].scan_seconds_difference), 0.001, 1e-12);
  // Measured over the 7 ms since the start mark against a nominal two periods of 33.3 ms, which
  // gives 0.21.
  EXPECT_NEAR(static_cast<double>(updates[0].accuracy), 0.007 * 60 / 2, 1e-12);
  // The count starts again from the full 2; the period by which the update was late is not carried
  // over.
  EXPECT_EQ(timer.Thread().scan_state().PeriodsLeft, 2);
}

TEST_F(PollingLoop, HandlerThatDisablesTheTimerGetsNothingMore) {
  EnableVideo(1);
  // With one refresh period the first boundary owes both events, so disabling in the first handler
  // has to stop the second within the same pass.
  on_video = [this] { timer.SetEnabled(false); };
  Feed(1, 600);
  EXPECT_FALSE(Feed(2, 5));  // video event delivered; its update in the same pass is not
  EXPECT_EQ(video.size(), 1u);
  EXPECT_TRUE(updates.empty());
  rig.RunFor(timer, 1.0);
  EXPECT_EQ(video.size(), 1u);
  EXPECT_TRUE(updates.empty());
}

TEST_F(PollingLoop, HandlerThatReenablesStartsAFreshRunAfterThePass) {
  EnableVideo(1);
  int restarts = 0;
  on_video = [&] {
    // Only the first event restarts the timer; later ones would otherwise restart it again at
    // every boundary.
    if (restarts++ == 0) {
      timer.SetEnabled(false);
      // Puts the two start marks more than 2 s apart. Had the new run kept the old mark,
      // `video[1].seconds` would exceed 2 instead of staying within one refresh.
      rig.clock().AdvanceSeconds(2);  // a modal screen between the runs
      timer.SetEnabled(true);
    }
  };
  rig.RunFrames(timer, 1);
  ASSERT_EQ(video.size(), 1u);
  EXPECT_TRUE(updates.empty());  // the re-enabling pass's update is dropped
  rig.RunFrames(timer, 3);
  ASSERT_EQ(video.size(), 4u);
  EXPECT_EQ(updates.size(), 3u);
  // The new run counts from its own start mark.
  EXPECT_LT(video[1].seconds, 1.0L / 60 + 1e-9);
  EXPECT_EQ(video[1].total_scan_count, video[1].scan_count);
}

TEST_F(PollingLoop, EnablingWithAPeriodWaitsOnePeriodFirst) {
  timer.SetEnabled(true);  // TimePeriod 1 from construction
  // SetEnabled itself lets the first period pass on the virtual clock, so a full second has gone
  // by when it returns. The 2.5 s run then ends near 3.5 s, with events at 2 s and 3 s.
  EXPECT_GE(timer.ElapsedSeconds(), 1.0);
  EXPECT_LT(timer.ElapsedSeconds(), 1.0001);
  rig.RunFor(timer, 2.5);
  ASSERT_EQ(ticks.size(), 2u);
  EXPECT_EQ(ticks[0].n, 1);
  EXPECT_NEAR(static_cast<double>(ticks[0].delta), 1.0, 1e-4);
  EXPECT_NEAR(static_cast<double>(ticks[0].seconds), 2.0, 1e-4);
  EXPECT_EQ(ticks[1].n, 2);
  EXPECT_NEAR(static_cast<double>(ticks[1].seconds), 3.0, 1e-4);
  EXPECT_TRUE(video.empty());
}

TEST_F(PollingLoop, NegativePeriodGivesVideoAndPeriodicEventsReadingOncePerPeriod) {
  rig.set_poll_interval_ns(1);
  // The size of the period, 1 ms, sets the pace of the periodic events, and the minus sign adds
  // the video events.
  timer.SetTimePeriod(-0.001L);
  EXPECT_EQ(timer.VideoFrequency(), 60u);
  timer.SetEnabled(true);
  rig.RunFor(timer, 1.0);
  ASSERT_GE(ticks.size(), 995u);
  for (size_t i = 0; i < ticks.size(); ++i) ASSERT_EQ(ticks[i].n, static_cast<int64_t>(i + 1));
  for (size_t i = 1; i < ticks.size(); ++i) {
    EXPECT_NEAR(static_cast<double>(ticks[i].delta), 0.001, 2e-5);
  }
  // One second holds 60 refreshes; the tolerance allows for a run that starts or ends inside a
  // frame.
  EXPECT_NEAR(static_cast<double>(video.size()), 60.0, 1.0);
  // One reading per periodic event, each a change (about 48 lines per millisecond).
  const int64_t total = timer.Thread().scan_state().period.total_count;
  EXPECT_NEAR(static_cast<double>(total), static_cast<double>(ticks.size()), 2.0);
}

}  // namespace
}  // namespace dualtask::timing
