#include "experiment/tracking.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/log.h"
#include "experiment/component_rig.h"
#include "experiment/tracking_math.h"

namespace dualtask {
namespace {

// The tracking task alone: 50 updates a second, lambda 2.5 and gain 1, the centre at 400 with
// boundaries 290 away, the window at x 100 on the screen.
class TrackingTaskTest : public ::testing::Test, protected ComponentRig {
 protected:
  TrackingTaskTest()
      : tracking({.host = &host,
                  .view = &view,
                  .random = &random,
                  .recorder = &recorder,
                  .onsets = &onsets,
                  .exercise = &exercise,
                  .answers = &answers,
                  .elapsed = [this] { return static_cast<double>(now); }}) {
    ClearLog();
    // A fixed seed makes the random choices, such as the side of a restart, the same in each test.
    random.Seed(1);
    tracking.cursor.centre_x = 400;
    tracking.cursor.maximum_deviation = 290;
    // The step factor is 2.5 / (100 - 2.5), and the last value is the number of updates that make
    // up one second.
    tracking.StartRun({2.5, 1.0, TrackingStepFactor(2.5, 50), 50}, remember);
    tracking.ConfinePointer(100, 800, 500);
  }
  // One update at `t`, as the session delivers it; by default 1/50 s after the last.
  bool UpdateAt(Extended t) {
    now = t;
    // Update does not advance the number itself, so its caller has to do so first. The result is
    // true on the update that completes a second.
    ++tracking.updates.number;
    return tracking.Update(t);
  }
  bool Update() { return UpdateAt(now + 0.02L); }

  AnswerCounts answers;
  bool exercise = true;
  bool remember = false;
  Extended now = 0;
  // Declared last, because it is built with the addresses of the members above and those are
  // initialised in order of declaration.
  Tracking tracking;
};

TEST_F(TrackingTaskTest, TheFirstUpdateRestartsTheCursorBesideTheCentreWithThePointerOnIt) {
  EXPECT_EQ(host.clip->top, 500);
  EXPECT_EQ(host.clip->right, 100 + 800 - 1);
  // A place the task would not choose, so the later check proves that the restart moved the
  // pointer.
  host.pointer_position = {-1, -1};
  EXPECT_FALSE(Update());
  EXPECT_FALSE(tracking.cursor.restart);
  EXPECT_EQ(std::abs(static_cast<double>(tracking.cursor.offset)), 1);
  EXPECT_EQ(view.cursor.left, 400 + RoundOffset(tracking.cursor.offset));
  // The pointer goes to the cursor's middle on the screen, on the line it is held to.
  EXPECT_EQ(tracking.cursor.pointer_centre_x, 400 + view.top_mark.width / 2);
  EXPECT_EQ(host.pointer_position, std::make_pair(100 + tracking.cursor.pointer_centre_x, 500));
  EXPECT_EQ(recorder.deviation().samples, 1);  // a sample like any other update
  EXPECT_EQ(list->count, 0);
  EXPECT_EQ(host.beeps, 0);
}

TEST_F(TrackingTaskTest, ABoundaryReachedIsAnErrorRecordedWithItsIntervalsAndCounts) {
  answers.memory_errors = 4;
  answers.trials_done = 9;
  Update();  // the restart
  // The restart after each error comes 0.02 s later, but the intervals run from error to error:
  // 1.0 - 0 and 3.5 - 1.0.
  for (const Extended error_time : {1.0L, 3.5L}) {
    tracking.cursor.offset = 289.9;
    tracking.cursor.pointer_x = tracking.cursor.pointer_centre_x + 50;  // pushing outwards
    UpdateAt(error_time);
    EXPECT_TRUE(tracking.cursor.restart);
    EXPECT_EQ(tracking.cursor.offset, 290);  // held on the boundary until the restart
    EXPECT_EQ(view.cursor.left, 400 + 290);
    EXPECT_EQ(tracking.errors.last_error_time, error_time);
    Update();  // the restart
  }
  EXPECT_EQ(tracking.errors.count, 2u);
  EXPECT_EQ(tracking.errors.inter_error_sum, 3.5L);  // 1 s from the run's start, then 2.5 s
  EXPECT_EQ(tracking.errors.inter_error_square_sum, 1 + 2.5L * 2.5L);
  EXPECT_EQ(Kinds(), "EE");
  // Records count from 1, so index 2 is the second error. Its payload carries the totals at that
  // moment, including the memory task's counts set above.
  const TrackingPayload& second = list->records[2].tracking;
  EXPECT_EQ(list->records[2].time, 3.5L);
  EXPECT_EQ(second.tracking_errors, 2);
  EXPECT_EQ(second.memory_errors, 4);
  EXPECT_EQ(second.trials_done, 9);
  EXPECT_EQ(host.beeps, 2);  // no sound loaded: the host's bell
  ASSERT_EQ(onsets.kinds.size(), 2u);
  EXPECT_EQ(onsets.kinds.back().kind, OnsetKind::kBoundaryError);
  EXPECT_EQ(onsets.kinds.back().seconds, 3.5L);
  EXPECT_TRUE(onsets.kinds.back().exercise);
}

TEST_F(TrackingTaskTest, EverySecondOfUpdatesEndsWithItsSummary) {
  // The restart update counts towards the second, so 49 updates leave it open and the 50th closes
  // it.
  for (int i = 1; i < 50; ++i) ASSERT_FALSE(Update()) << i;
  EXPECT_TRUE(Update());
  EXPECT_EQ(tracking.updates.seconds_elapsed, 1);
  EXPECT_EQ(view.info.caption, "1");
  ASSERT_EQ(Kinds(), "U");
  EXPECT_EQ(list->records[1].tracking.seconds_elapsed, 1u);
  EXPECT_EQ(list->records[1].tracking.samples, 50);
  for (int i = 1; i < 50; ++i) ASSERT_FALSE(Update()) << i;
  EXPECT_TRUE(Update());
  // No error falls between the summaries: without input, 99 steps bring the cursor from 1 to only
  // about 141 of the 290 pixels.
  EXPECT_EQ(Kinds(), "UU");
  EXPECT_EQ(view.info.caption, "2");
  EXPECT_FALSE(LogText().find("Extreme accuracy") != std::string::npos) << LogText();
}

TEST_F(TrackingTaskTest, StepsAreRememberedOnlyWhenAsked) {
  Update();
  tracking.cursor.pointer_x = tracking.cursor.pointer_centre_x + 3;
  Update();
  EXPECT_EQ(list->count, 0);

  // A new run with the same pace, now remembering steps. It begins with a restart again, so the
  // recorded step needs a second update.
  tracking.StartRun(tracking.pace, true);
  Update();  // the restart is no step
  tracking.cursor.pointer_x = tracking.cursor.pointer_centre_x - 7;
  Update();
  ASSERT_EQ(Kinds(), "M");
  EXPECT_EQ(list->records[1].movement.input_offset, -7);
  EXPECT_EQ(list->records[1].movement.cursor_offset, RoundOffset(tracking.cursor.offset));
}

TEST_F(TrackingTaskTest, TheRefreshCountBetweenUpdatesIsChecked) {
  struct Case {
    int32_t refreshes;
    int32_t periods_left;
    const char* log;
  };
  const Case cases[] = {
      {2, 0, ""},
      {3, 0, "ERROR: Erroneous video event count 3 on update #7\r\n"},
      {2, -1, "ERROR: Periods left negative!\r\n"},
  };
  for (const Case& c : cases) {
    ClearLog();
    // The check does not change the number; it only appears in the message.
    tracking.updates.number = 7;
    tracking.updates.refreshes_since_update = c.refreshes;
    tracking.CheckRefreshCount(c.periods_left);
    EXPECT_EQ(LogText(), c.log) << c.refreshes << " " << c.periods_left;
    EXPECT_EQ(tracking.updates.refreshes_since_update, 0);
  }
}

}  // namespace
}  // namespace dualtask
