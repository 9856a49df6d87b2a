#include <gtest/gtest.h>

#include <string>

#include "core/log.h"
#include "experiment/headless_session.h"

namespace dualtask {
namespace {

HeadlessSettings Settings(uint32_t refresh_rate = 100) {
  HeadlessSettings settings;
  settings.refresh_rate = refresh_rate;
  settings.exercise_duration = 0;
  settings.dual_task_duration = 600;
  return settings;
}

int CountEvents(const SessionState& state, char kind) {
  int count = 0;
  for (uint32_t i = 1; i <= state.event_list.count; ++i) {
    count += state.event_list.records[i].kind == kind;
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
  explicit TrackingTest(HeadlessSettings settings = Settings()) : session(settings) {
    session.Start();
    session.Refreshes(kFirstUpdateRefreshes);
  }
  SessionState& state() { return session.state(); }
  TForm1& form() { return session.form(); }

  HeadlessSession session;
};

TEST_F(TrackingTest, RestartPutsTheCursorOnePixelBesideTheCentreAndThePointerOnItsMiddle) {
  EXPECT_EQ(state().UpdateNumber, 1);
  EXPECT_FALSE(state().RestartTracking);
  EXPECT_TRUE(state().CursorOffset == 1 || state().CursorOffset == -1);
  EXPECT_EQ(form().View.cursor.left, state().CentreX + static_cast<int32_t>(state().CursorOffset));
  EXPECT_EQ(state().MouseCentreX, state().CentreX + 4);
  EXPECT_EQ(session.host().pointer_position,
            std::make_pair(state().MouseCentreX, state().CursorBottomLine));
  EXPECT_EQ(state().DeviationSamples, 1);  // the restart update counts as a sample
}

TEST_F(TrackingTest, UnattendedCursorIsCaughtAtTheBoundaryOnItsStep114) {
  state().CursorOffset = 1;
  const uint16_t events_before = state().event_list.count;
  int steps = 0;
  while (state().TrackingErrors == 0) {
    session.Refreshes(2);
    ++steps;
    ASSERT_LT(steps, 200);
  }
  EXPECT_EQ(steps, 114);
  EXPECT_EQ(state().CursorOffset, 290);
  EXPECT_EQ(form().View.cursor.left, state().CentreX + 290);
  EXPECT_TRUE(state().RestartTracking);
  EXPECT_EQ(session.host().beeps, 1);  // no error sound in a headless session: the beep
  EXPECT_GT(state().InterErrorSum, 0);
  EXPECT_EQ(state().InterErrorSquareSum, state().InterErrorSum * state().InterErrorSum);
  const EventRecord* error = nullptr;
  for (uint32_t i = events_before + 1; i <= state().event_list.count; ++i) {
    if (state().event_list.records[i].kind == 'E') error = &state().event_list.records[i];
  }
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->tracking.tracking_errors, 1);

  // The next update restarts the cursor beside the centre; its sample is the boundary's.
  session.Refreshes(2);
  EXPECT_FALSE(state().RestartTracking);
  EXPECT_EQ(std::abs(static_cast<double>(state().CursorOffset)), 1);
}

TEST_F(TrackingTest, MouseInputMovesTheCursorWithTheTrapezoidalStep) {
  const double f = state().StepFactor;
  EXPECT_DOUBLE_EQ(f, 2.5 / 97.5);
  state().CursorOffset = 0;
  form().FormMouseMove(state().MouseCentreX + 10, 0);
  session.Refreshes(2);
  EXPECT_DOUBLE_EQ(static_cast<double>(state().CursorOffset), 10 * f);
  const Extended after_first = state().CursorOffset;
  session.Refreshes(2);
  EXPECT_DOUBLE_EQ(static_cast<double>(state().CursorOffset - after_first), (20 * f + 20) * f);
  EXPECT_EQ(state().PreviousInput, 10);
}

TEST_F(TrackingTest, AnOffsetAtTheMaximumDeviationIsAnError) {
  struct Case {
    Extended offset;
    bool error;
  };
  // With the mouse at the centre and λ tiny the step barely moves the cursor.
  state().StepFactor = 0;
  for (const Case c : {Case{290 - 0.0001L, false}, Case{290, true}, Case{-290, true},
                       Case{-(290 - 0.0001L), false}}) {
    const uint32_t errors = state().TrackingErrors;
    state().RestartTracking = false;
    state().CursorOffset = c.offset;
    form().StepCursor(1.0L);
    EXPECT_EQ(state().TrackingErrors - errors, c.error ? 1u : 0u) << double(c.offset);
  }
}

TEST_F(TrackingTest, SecondErrorWithinASecondAddsItsIntervalToTheSums) {
  state().StepFactor = 0;
  state().LastErrorTime = 0;
  state().RestartTracking = false;
  state().CursorOffset = 300;
  form().StepCursor(2.0L);
  state().CursorOffset = -300;
  form().StepCursor(2.5L);
  EXPECT_EQ(state().TrackingErrors, 2u);
  EXPECT_EQ(state().InterErrorSum, 2.5L);
  EXPECT_EQ(state().InterErrorSquareSum, 4.25L);
  EXPECT_EQ(state().LastErrorTime, 2.5L);
  EXPECT_EQ(state().CursorOffset, -290);
}

TEST_F(TrackingTest, OneSecondIsUpdatesPerSecondUpdatesAndEndsWithASummary) {
  // 50 updates: the restart update and 49 more complete the first second.
  session.Refreshes(2 * 48);
  EXPECT_EQ(state().SecondsElapsed, 0);
  EXPECT_EQ(CountEvents(state(), 'U'), 0);
  session.Refreshes(2);
  EXPECT_EQ(state().SecondsElapsed, 1);
  EXPECT_EQ(form().View.info.caption, "1");
  ASSERT_EQ(CountEvents(state(), 'U'), 1);
  EXPECT_EQ(state().DeviationSamples, 0);
}

TEST(TrackingRatesTest, UpdatesPerSecondAreHalfTheRefreshRateRoundedDown) {
  for (const auto& [rate, updates] : {std::pair{100u, 50}, {60u, 30}, {75u, 37}, {85u, 42}}) {
    HeadlessSession session(Settings(rate));
    session.Start();
    EXPECT_EQ(session.state().UpdatesPerSecond, updates) << rate;
    session.Refreshes(2 * updates);
    EXPECT_EQ(session.state().SecondsElapsed, 0) << rate;
    session.Refreshes(1);
    EXPECT_EQ(session.state().SecondsElapsed, 1) << rate;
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

TEST_F(TrackingTest, IrregularUpdatesAreReportedInTheLog) {
  const Extended t = state().LastUpdateTime;
  ClearLog();
  form().TrackingUpdate(t + 0.0211L);  // 1.055 nominal intervals
  form().TrackingUpdate(t + 0.0211L + 0.0200L);
  form().TrackingUpdate(t + 0.0211L + 0.0200L + 0.0195L);  // 0.975: regular
  EXPECT_EQ(LogText(), "Extreme accuracy 1.055 on update #1\r\n");

  ClearLog();
  state().VideoEventsSinceUpdate = 3;
  form().OnUpdate(-1);
  EXPECT_TRUE(LogContains("ERROR: Erroneous video event count 3 on update #2\r\n")) << LogText();
  EXPECT_TRUE(LogContains("ERROR: Periods left negative!\r\n"));
  EXPECT_EQ(state().VideoEventsSinceUpdate, 0);
}

TEST_F(TrackingTest, UpdatesAfterTheSessionAreIgnored) {
  form().InputEnabled = false;
  const int32_t updates = state().UpdateNumber;
  form().OnUpdate(0);
  EXPECT_EQ(state().UpdateNumber, updates);
}

class MovementTest : public TrackingTest {
 protected:
  static HeadlessSettings WithMovements() {
    HeadlessSettings settings = Settings();
    settings.remember_movements = true;
    return settings;
  }
  MovementTest() : TrackingTest(WithMovements()) {}
};

TEST_F(MovementTest, OneMovementEventPerStepAndNoneForRestarts) {
  EXPECT_EQ(CountEvents(state(), 'M'), 0);  // the restart update
  form().FormMouseMove(state().MouseCentreX - 3, 0);
  session.Refreshes(2 * 10);
  EXPECT_EQ(CountEvents(state(), 'M'), 10);
  const EventRecord& last = state().event_list.records[state().event_list.count];
  ASSERT_EQ(last.kind, 'M');
  EXPECT_EQ(last.movement.input_offset, -3);
  EXPECT_EQ(last.movement.cursor_offset, form().View.cursor.left - state().CentreX);

  state().CursorOffset =
      289.9L;  // the next step hits the boundary; the restart after it records nothing
  form().FormMouseMove(state().MouseCentreX + 50, 0);
  session.Refreshes(2);
  ASSERT_EQ(state().TrackingErrors, 1u);
  EXPECT_EQ(CountEvents(state(), 'M'), 11);
  session.Refreshes(2);
  EXPECT_EQ(CountEvents(state(), 'M'), 11);
}

TEST(MovementOffTest, NoMovementEventsWithoutRememberMovements) {
  HeadlessSettings settings = Settings();
  settings.dual_task_duration = 3;
  HeadlessSession session(settings);
  session.Start();
  ASSERT_TRUE(session.RunToEnd());
  EXPECT_EQ(CountEvents(session.state(), 'M'), 0);
}

}  // namespace
}  // namespace dualtask
