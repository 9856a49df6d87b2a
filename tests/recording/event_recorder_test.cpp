#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "core/log.h"
#include "experiment/headless_session.h"

namespace dualtask {
namespace {

HeadlessSettings RealRunOnly(uint16_t duration = 60) {
  HeadlessSettings settings;
  settings.exercise_duration = 0;
  settings.dual_task_duration = duration;
  return settings;
}

// A run in progress: recording calls can be made directly on its window.
class EventRecorderTest : public ::testing::Test {
 protected:
  EventRecorderTest() : session(RealRunOnly()) { session.Start(); }
  EventList& list() { return session.state().event_list; }
  TForm1& form() { return session.form(); }

  HeadlessSession session;
};

TEST_F(EventRecorderTest, ARunStartsWithEventOneAndTheStartLines) {
  ASSERT_EQ(list().count, 2);  // the start and the first probe
  const EventRecord& start = list().records[1];
  EXPECT_EQ(start.kind, 'S');
  EXPECT_EQ(start.time, 0);
  EXPECT_EQ(start.wall.wall_clock, session.state().SessionStartTime);
  EXPECT_EQ(list().records[2].kind, '2');
  EXPECT_GE(list().records[2].probe.digit, 1);

  const std::string log = LogText();
  EXPECT_TRUE(std::regex_search(
      log, std::regex("\r\nDual task session started at [^,\r\n]+, \\d+:\\d\\d:\\d\\d\\.\\d{3}\r\n"
                      "Maximum deviation: 290\\.\r\n$")))
      << log;

  form().ResetEventList();
  form().RecordProbeHidden(1.5L);
  ASSERT_EQ(list().count, 1);
  EXPECT_EQ(list().records[1].kind, '2');
  EXPECT_EQ(list().records[1].probe.digit, 0);
  EXPECT_EQ(list().records[1].time, 1.5L);
}

TEST_F(EventRecorderTest, AFullListAsksOnceAtATimeAndOverwritesItsLastRecord) {
  HeadlessHost& host = session.host();
  list().count = kMaximumEventCount - 1;
  form().RecordKey('a', false, 1);
  EXPECT_EQ(list().count, kMaximumEventCount);
  EXPECT_EQ(list().records[kMaximumEventCount].key.character, 'a');
  EXPECT_TRUE(host.messages.empty());

  // No: the run goes on, the last record is replaced, and the next event asks again.
  host.answers = {MessageResult::No, MessageResult::No};
  form().RecordKey('b', false, 2);
  form().RecordKey('c', false, 3);
  ASSERT_EQ(host.messages.size(), 2u);
  EXPECT_EQ(host.messages[0].text, "No more events. Stop?");
  EXPECT_EQ(host.messages[0].caption, "Dual task error");
  EXPECT_EQ(host.messages[0].buttons, MessageButtons::YesNo);
  EXPECT_EQ(list().count, kMaximumEventCount);
  EXPECT_EQ(list().records[kMaximumEventCount].key.character, 'c');
  EXPECT_FALSE(session.state().StopRequested);

  // A key typed while the question is open is recorded without a second question.
  host.answers = {MessageResult::Yes};
  host.on_message = [&](const HeadlessHost::Message&) { form().RecordKey('n', false, 4); };
  form().RecordKey('d', false, 5);
  host.on_message = nullptr;
  EXPECT_EQ(host.messages.size(), 3u);
  EXPECT_TRUE(session.state().StopRequested);
  EXPECT_EQ(list().records[kMaximumEventCount].key.character, 'd');
  EXPECT_EQ(list().records[kMaximumEventCount].time, 5);

  // After Yes nothing asks any more.
  form().RecordKey('e', false, 6);
  EXPECT_EQ(host.messages.size(), 3u);
}

TEST(EventRecorderRunTest, AFullListAnsweredYesEndsTheRunAtTheNextTrialStart) {
  HeadlessSession session(RealRunOnly());
  session.Start();
  session.Refreshes(10);
  session.state().event_list.count = kMaximumEventCount;
  session.host().answers = {MessageResult::Yes};
  session.form().Input.KeyPress('x');  // too early to count, but recorded: the question comes
  EXPECT_TRUE(session.state().StopRequested);
  ASSERT_EQ(session.host().messages.size(), 1u);
  session.Refreshes(230 - 10 - 1);  // the trial runs its full course
  EXPECT_FALSE(session.Finished());
  session.Refresh();
  EXPECT_TRUE(session.Finished());
}

TEST_F(EventRecorderTest, TrackingSummariesCarryTheSamplesSinceThePreviousOne) {
  SessionState& state = session.state();
  session.Refreshes(3 + 2 * 20);  // 21 updates into the first second
  state.CursorOffset = 400;       // the next step hits the right boundary
  session.Refreshes(2);
  ASSERT_EQ(state.TrackingErrors, 1u);
  session.Refreshes(2 * 28);  // the 50th update ends the second
  ASSERT_EQ(state.SecondsElapsed, 1);

  const EventRecord* error = nullptr;
  const EventRecord* second = nullptr;
  for (uint32_t i = 1; i <= list().count; ++i) {
    const EventRecord& e = list().records[i];
    if (e.kind == 'E') error = &e;
    if (e.kind == 'U') second = &e;
  }
  ASSERT_NE(error, nullptr);
  ASSERT_NE(second, nullptr);
  // 22 updates before the error was recorded in the 22nd; its own sample (the boundary) and
  // the 28 after it count in the summary.
  EXPECT_EQ(error->tracking.samples, 21);
  EXPECT_EQ(second->tracking.samples, 29);
  EXPECT_EQ(error->tracking.tracking_errors, 1);
  EXPECT_EQ(second->tracking.tracking_errors, 1);
  EXPECT_EQ(second->tracking.seconds_elapsed, 1u);
  EXPECT_GE(second->tracking.abs_sum, 290);
  EXPECT_GE(second->tracking.square_sum, 290.0L * 290);
  EXPECT_EQ(state.DeviationSamples, 0);
  EXPECT_EQ(state.DeviationSum, 0);
}

TEST_F(EventRecorderTest, TrialResultsCarryTheCountsOfTheirMoment) {
  SessionState& state = session.state();
  state.HitCount = 4;
  state.CorrectRejectionCount = 3;
  state.IncorrectCount = 2;
  state.MissingCount = 1;
  state.FalseAlarmCount = 5;
  state.UnclassifiedCount = 9;
  state.TrackingErrors = 6;
  form().RecordTrialResult(7, kFalseAlarm, 12, -3, 2.25L);
  const EventRecord& r = list().records[list().count];
  EXPECT_EQ(r.kind, 'R');
  EXPECT_EQ(r.time, 2.25L);
  EXPECT_EQ(r.result.trial_number, 7);
  EXPECT_EQ(r.result.answer_class, kFalseAlarm);
  EXPECT_EQ(r.result.nominal_score_so_far, 12);
  EXPECT_EQ(r.result.score, -3);
  EXPECT_EQ(r.result.right, 7);
  EXPECT_EQ(r.result.wrong, 8);
  EXPECT_EQ(r.result.tracking_errors, 6);
  EXPECT_GT(r.result.wall_clock, 45292.0);
}

}  // namespace
}  // namespace dualtask
