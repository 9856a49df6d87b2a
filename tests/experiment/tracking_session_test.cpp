/*
 * Plays headless sessions refresh by refresh and checks the tracking task inside a live run: how
 * the cursor moves, when it counts as lost, and what is recorded and logged. The fixture starts
 * the run and plays it up to the first update, so a test begins with a freshly restarted cursor.
 * From there a test either plays on at two refreshes an update, or plants a value in the tracking
 * state and calls a step or update directly with a chosen time.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/log.h"
#include "experiment/headless_session.h"
#include "support/session_parts.h"

namespace dualtask {
namespace {

HeadlessSettings Settings(uint32_t refresh_rate = 100) {
  HeadlessSettings settings;
  settings.refresh_rate = refresh_rate;
  settings.exercise_duration = 0;
  settings.dual_task_duration = 600;
  return settings;
}

// Records are numbered from 1, so the loop includes count itself and records[count] is the newest
// event.
int CountEvents(const EventList& events, char kind) {
  int count = 0;
  for (uint32_t i = 1; i <= events.count; ++i) {
    count += events.records[i].kind == kind;
  }
  return count;
}

bool LogContains(const std::string& text) {
  return LogText().find(text) != std::string::npos;
}

// The first update of a run comes in its third refresh period, once two refresh events have
// passed; the k-th in period 2k + 1.
constexpr int kFirstUpdateRefreshes = 3;

// A run in progress whose first update (the restart) has been played.
class TrackingTest : public ::testing::Test {
 protected:
  // Refresh 3 brings the first update, so a test begins at update number 1, and two more refreshes
  // bring exactly one more update.
  explicit TrackingTest(HeadlessSettings settings = Settings()) : session(settings) {
    session.Start();
    session.Refreshes(kFirstUpdateRefreshes);
  }
  Session& experiment() { return session.experiment(); }
  Tracking& tracking() { return SessionParts(experiment()).tracking; }

  HeadlessSession session;
};

// The restart may fall on either side of the centre, so +1 and -1 both pass. The pointer goes to
// centre_x + 4, the middle of the 9-pixel cursor.
TEST_F(TrackingTest, RestartPutsTheCursorOnePixelBesideTheCentreAndThePointerOnItsMiddle) {
  EXPECT_EQ(tracking().updates.number, 1);
  EXPECT_FALSE(tracking().cursor.restart);
  EXPECT_TRUE(tracking().cursor.offset == 1 || tracking().cursor.offset == -1);
  EXPECT_EQ(experiment().view().cursor.left,
            tracking().cursor.centre_x + static_cast<int32_t>(tracking().cursor.offset));
  EXPECT_EQ(tracking().cursor.pointer_centre_x, tracking().cursor.centre_x + 4);
  EXPECT_EQ(session.host().pointer_position,
            std::make_pair(tracking().cursor.pointer_centre_x, tracking().cursor.bottom_line));
  EXPECT_EQ(SessionParts(experiment()).recorder.deviation().samples,
            1);  // the restart update counts as a sample
}

// Planting +1 gives a known start, since the restart may choose either side. With the pointer at
// the centre a step multiplies the offset by 102.5 / 97.5: step 113 gives about 284.6 and step 114
// about 299.2, the first beyond 290.
TEST_F(TrackingTest, UnattendedCursorIsCaughtAtTheBoundaryOnItsStep114) {
  tracking().cursor.offset = 1;
  const uint16_t events_before = session.events().count;
  int steps = 0;
  while (tracking().errors.count == 0) {
    session.Refreshes(2);
    ++steps;
    ASSERT_LT(steps, 200);
  }
  EXPECT_EQ(steps, 114);
  // The overshoot to about 299 is cut back, so the cursor stands on the boundary itself.
  EXPECT_EQ(tracking().cursor.offset, 290);
  EXPECT_EQ(experiment().view().cursor.left, tracking().cursor.centre_x + 290);
  EXPECT_TRUE(tracking().cursor.restart);
  EXPECT_EQ(session.host().beeps, 1);  // no error sound in a headless session: the beep
  EXPECT_GT(tracking().errors.inter_error_sum, 0);
  // One error means one interval, so the sum of squares equals the square of the sum.
  EXPECT_EQ(tracking().errors.inter_error_square_sum,
            tracking().errors.inter_error_sum * tracking().errors.inter_error_sum);
  const EventRecord* error = nullptr;
  for (uint32_t i = events_before + 1; i <= session.events().count; ++i) {
    if (session.events().records[i].kind == 'E') error = &session.events().records[i];
  }
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->tracking.tracking_errors, 1);

  // The next update restarts the cursor beside the centre; its sample is the boundary's.
  session.Refreshes(2);
  EXPECT_FALSE(tracking().cursor.restart);
  EXPECT_EQ(std::abs(static_cast<double>(tracking().cursor.offset)), 1);
}

// A step adds (2 * offset + input + previous input) * f. From offset 0 with the mouse 10 pixels to
// the right, the first step adds 10 * f, about 0.256; the second counts the 10 twice and adds
// about 0.526.
TEST_F(TrackingTest, MouseInputMovesTheCursorWithTheTrapezoidalStep) {
  const double f = tracking().pace.step_factor;
  EXPECT_DOUBLE_EQ(f, 2.5 / 97.5);
  tracking().cursor.offset = 0;
  experiment().PointerMovedTo(tracking().cursor.pointer_centre_x + 10);
  session.Refreshes(2);
  EXPECT_DOUBLE_EQ(static_cast<double>(tracking().cursor.offset), 10 * f);
  const Extended after_first = tracking().cursor.offset;
  session.Refreshes(2);
  EXPECT_DOUBLE_EQ(static_cast<double>(tracking().cursor.offset - after_first), (20 * f + 20) * f);
  EXPECT_EQ(tracking().cursor.previous_input, 10);
}

TEST_F(TrackingTest, AnOffsetAtTheMaximumDeviationIsAnError) {
  struct Case {
    Extended offset;
    bool error;
  };
  // With the mouse at the centre and λ tiny the step barely moves the cursor.
  tracking().pace.step_factor = 0;
  // A factor of 0 makes the increment 0, so the offset tested is the one planted. The values
  // 0.0001 inside the boundary would round to 290 pixels, so the comparison must use the unrounded
  // offset.
  for (const Case c : {Case{290 - 0.0001L, false}, Case{290, true}, Case{-290, true},
                       Case{-(290 - 0.0001L), false}}) {
    const uint32_t errors = tracking().errors.count;
    tracking().cursor.restart = false;
    tracking().cursor.offset = c.offset;
    tracking().StepCursor(1.0L);
    EXPECT_EQ(tracking().errors.count - errors, c.error ? 1u : 0u) << double(c.offset);
  }
}

// Errors at 2.0 s and 2.5 s after a last error time of 0 give intervals of 2.0 and 0.5: the sum is
// 2.5 and the squares add up to 4 + 0.25. These values are exact in binary, so EXPECT_EQ is
// enough.
TEST_F(TrackingTest, SecondErrorWithinASecondAddsItsIntervalToTheSums) {
  tracking().pace.step_factor = 0;
  tracking().errors.last_error_time = 0;
  tracking().cursor.restart = false;
  tracking().cursor.offset = 300;
  tracking().StepCursor(2.0L);
  // The first error has set restart, but a direct StepCursor still checks this offset; cutting it
  // back keeps its sign.
  tracking().cursor.offset = -300;
  tracking().StepCursor(2.5L);
  EXPECT_EQ(tracking().errors.count, 2u);
  EXPECT_EQ(tracking().errors.inter_error_sum, 2.5L);
  EXPECT_EQ(tracking().errors.inter_error_square_sum, 4.25L);
  EXPECT_EQ(tracking().errors.last_error_time, 2.5L);
  EXPECT_EQ(tracking().cursor.offset, -290);
}

TEST_F(TrackingTest, OneSecondIsUpdatesPerSecondUpdatesAndEndsWithASummary) {
  // 50 updates: the restart update and 49 more complete the first second.
  session.Refreshes(2 * 48);
  // The fixture's 3 refreshes and these 96 make 99, which end with update 49; update 50 falls in
  // refresh 101.
  EXPECT_EQ(tracking().updates.seconds_elapsed, 0);
  EXPECT_EQ(CountEvents(session.events(), 'U'), 0);
  session.Refreshes(2);
  EXPECT_EQ(tracking().updates.seconds_elapsed, 1);
  EXPECT_EQ(experiment().view().info.caption, "1");
  ASSERT_EQ(CountEvents(session.events(), 'U'), 1);
  EXPECT_EQ(SessionParts(experiment()).recorder.deviation().samples, 0);
}

// At 75 Hz a second is counted as 37 updates, and update 37 comes in refresh 2 * 37 + 1 = 75.
// After 74 refreshes the second is therefore still open.
TEST(TrackingRatesTest, UpdatesPerSecondAreHalfTheRefreshRateRoundedDown) {
  for (const auto& [rate, updates] : {std::pair{100u, 50}, {60u, 30}, {75u, 37}, {85u, 42}}) {
    HeadlessSession session(Settings(rate));
    session.Start();
    EXPECT_EQ(SessionParts(session.experiment()).tracking.pace.updates_per_second, updates) << rate;
    session.Refreshes(2 * updates);
    EXPECT_EQ(SessionParts(session.experiment()).tracking.updates.seconds_elapsed, 0) << rate;
    session.Refreshes(1);
    EXPECT_EQ(SessionParts(session.experiment()).tracking.updates.seconds_elapsed, 1) << rate;
  }
}

// A steady display raises no timing report at any rate: at 75 Hz the updates come every 2/75 s
// against a nominal 1/37 s, a ratio of 0.9867.
TEST(TrackingRatesTest, RegularUpdatesWriteNoTimingLines) {
  for (const uint32_t rate : {60u, 75u, 100u}) {
    HeadlessSettings settings = Settings(rate);
    settings.dual_task_duration = 5;
    HeadlessSession session(settings);
    session.Start();
    ASSERT_TRUE(session.RunToEnd());
    EXPECT_FALSE(LogContains("Extreme accuracy")) << rate << "\n" << LogText();
    EXPECT_FALSE(LogContains("ERROR")) << rate << "\n" << LogText();
  }
}

// The ratio is the interval times the 50 updates per second, so 0.0211 s gives 1.055. Clearing the
// log first lets the test compare its whole text.
TEST_F(TrackingTest, IrregularUpdatesAreReportedInTheLog) {
  const Extended t = tracking().updates.last_time;
  ClearLog();
  tracking().Update(t + 0.0211L);  // 1.055 nominal intervals
  tracking().Update(t + 0.0211L + 0.0200L);
  tracking().Update(t + 0.0211L + 0.0200L + 0.0195L);  // 0.975: regular
  EXPECT_EQ(LogText(), "Extreme accuracy 1.055 on update #1\r\n");

  ClearLog();
  tracking().updates.refreshes_since_update = 3;
  // The direct Update calls left the number at 1; OnUpdate advances it, so its report names update
  // #2.
  experiment().OnUpdate(-1);
  EXPECT_TRUE(LogContains("ERROR: Erroneous video event count 3 on update #2\r\n")) << LogText();
  EXPECT_TRUE(LogContains("ERROR: Periods left negative!\r\n"));
  EXPECT_EQ(tracking().updates.refreshes_since_update, 0);
}

TEST_F(TrackingTest, UpdatesAfterTheSessionAreIgnored) {
  SessionParts(experiment()).status.input_enabled = false;
  const int32_t updates = tracking().updates.number;
  experiment().OnUpdate(0);
  EXPECT_EQ(tracking().updates.number, updates);
}

class MovementTest : public TrackingTest {
 protected:
  // Static because it runs before the base is constructed; the base constructor starts the run, so
  // remember_movements must be set by then.
  static HeadlessSettings WithMovements() {
    HeadlessSettings settings = Settings();
    settings.remember_movements = true;
    return settings;
  }
  MovementTest() : TrackingTest(WithMovements()) {}
};

TEST_F(MovementTest, OneMovementEventPerStepAndNoneForRestarts) {
  EXPECT_EQ(CountEvents(session.events(), 'M'), 0);  // the restart update
  experiment().PointerMovedTo(tracking().cursor.pointer_centre_x - 3);
  session.Refreshes(2 * 10);
  EXPECT_EQ(CountEvents(session.events(), 'M'), 10);
  const EventRecord& last = session.events().records[session.events().count];
  ASSERT_EQ(last.kind, 'M');
  EXPECT_EQ(last.movement.input_offset, -3);
  EXPECT_EQ(last.movement.cursor_offset,
            experiment().view().cursor.left - tracking().cursor.centre_x);

  // With inputs of 50 now and -3 before, the step adds (579.8 + 47) * f, about 16, and passes the
  // boundary.
  tracking().cursor.offset =
      289.9L;  // the next step hits the boundary; the restart after it records nothing
  experiment().PointerMovedTo(tracking().cursor.pointer_centre_x + 50);
  session.Refreshes(2);
  ASSERT_EQ(tracking().errors.count, 1u);
  EXPECT_EQ(CountEvents(session.events(), 'M'), 11);
  session.Refreshes(2);
  EXPECT_EQ(CountEvents(session.events(), 'M'), 11);
}

TEST(MovementOffTest, NoMovementEventsWithoutRememberMovements) {
  HeadlessSettings settings = Settings();
  settings.dual_task_duration = 3;
  HeadlessSession session(settings);
  session.Start();
  ASSERT_TRUE(session.RunToEnd());
  EXPECT_EQ(CountEvents(session.events(), 'M'), 0);
}

}  // namespace
}  // namespace dualtask
