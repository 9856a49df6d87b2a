#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "core/log.h"
#include "experiment/headless_session.h"
#include "support/session_parts.h"

namespace dualtask {
namespace {

HeadlessSettings RealRunOnly(uint16_t duration = 60) {
  HeadlessSettings settings;
  settings.exercise_duration = 0;
  settings.dual_task_duration = duration;
  return settings;
}

// A run in progress: recording calls can be made directly on its recorder.
class SessionRecordingTest : public ::testing::Test {
 protected:
  SessionRecordingTest() : session(RealRunOnly()) { session.Start(); }
  EventList& list() { return session.events(); }
  Session& experiment() { return session.experiment(); }

  HeadlessSession session;
};

TEST_F(SessionRecordingTest, ARunStartsWithEventOneAndTheStartLines) {
  ASSERT_EQ(list().count, 2);  // the start and the first probe
  const EventRecord& start = list().records[1];
  EXPECT_EQ(start.kind, 'S');
  EXPECT_EQ(start.time, 0);
  EXPECT_EQ(start.wall.wall_clock,
            SessionParts(session.experiment()).recorder.session_start_time());
  EXPECT_EQ(list().records[2].kind, '2');
  EXPECT_GE(list().records[2].probe.digit, 1);

  const std::string log = LogText();
  EXPECT_TRUE(std::regex_search(
      log, std::regex("\r\nDual task session started at [^,\r\n]+, \\d+:\\d\\d:\\d\\d\\.\\d{3}\r\n"
                      "Maximum deviation: 290\\.\r\n$")))
      << log;

  SessionParts(experiment()).recorder.Reset();
  SessionParts(experiment()).recorder.Probe(0, 1.5L);
  ASSERT_EQ(list().count, 1);
  EXPECT_EQ(list().records[1].kind, '2');
  EXPECT_EQ(list().records[1].probe.digit, 0);
  EXPECT_EQ(list().records[1].time, 1.5L);
}

TEST(SessionRecordingRunTest, AFullListAnsweredYesEndsTheRunAtTheNextTrialStart) {
  HeadlessSession session(RealRunOnly());
  session.Start();
  session.Refreshes(10);
  session.events().count = kMaximumEventCount;
  session.host().answers = {MessageResult::Yes};
  session.experiment().input().KeyPress(
      'x');  // too early to count, but recorded: the question comes
  EXPECT_TRUE(session.experiment().status().stop_requested);
  ASSERT_EQ(session.host().messages.size(), 1u);
  session.Refreshes(230 - 10 - 1);  // the trial runs its full course
  EXPECT_FALSE(session.Finished());
  session.Refresh();
  EXPECT_TRUE(session.Finished());
}

TEST_F(SessionRecordingTest, TrackingSummariesCarryTheSamplesSinceThePreviousOne) {
  Session& experiment = session.experiment();
  session.Refreshes(3 + 2 * 20);                          // 21 updates into the first second
  SessionParts(experiment).tracking.cursor.offset = 400;  // the next step hits the right boundary
  session.Refreshes(2);
  ASSERT_EQ(SessionParts(experiment).tracking.errors.count, 1u);
  session.Refreshes(2 * 28);  // the 50th update ends the second
  ASSERT_EQ(SessionParts(experiment).tracking.updates.seconds_elapsed, 1);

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
  EXPECT_EQ(SessionParts(experiment).recorder.deviation().samples, 0);
  EXPECT_EQ(SessionParts(experiment).recorder.deviation().sum, 0);
}

}  // namespace
}  // namespace dualtask
