#include "experiment/event_recorder.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "core/log.h"
#include "experiment/headless_host.h"
#include "recording/answer_classes.h"

namespace dualtask {
namespace {

class RecordedOnsets : public OnsetObserver {
 public:
  OnsetStartProblem PrepareSession() override { return {}; }
  void GoOnWithout() override {}
  void Onset(const OnsetFacts& facts) noexcept override { facts_.push_back(facts); }
  RunMarkers FinishRun() override { return {}; }
  std::vector<OnsetFacts> facts_;
};

// A recorder on its own list, with a wall clock that moves a second per reading and a record of
// what it hands on: the kind and the complete payload of the list's last record at each hand-over.
class EventRecorderTest : public ::testing::Test {
 protected:
  EventRecorderTest()
      : list(std::make_unique<EventList>()),
        recorder(*list, stop,
                 {.host = &host,
                  .now = [this] { return clock += 1.0 / 86400; },
                  .onsets = &onsets,
                  .recorded = [this] { handed_on.push_back(Last()); },
                  .question_opens = [this] { ++questions_opened; }}) {
    ClearLog();
  }
  const EventRecord& Last() const { return list->records[list->count]; }

  HeadlessHost host;
  RecordedOnsets onsets;
  std::unique_ptr<EventList> list;
  bool stop = false;
  DateTime clock = 45292.0;
  std::vector<EventRecord> handed_on;
  int questions_opened = 0;
  EventRecorder recorder;
};

TEST_F(EventRecorderTest, EachRecordIsHandedOnOnceWhenComplete) {
  recorder.SessionStart(0, false, 290);
  recorder.Probe(7, 0.5L);
  recorder.Probe(0, 1.0L);
  recorder.Key('>', true, 1.25L);
  recorder.Movement(-3, 12, 1.5L);
  ResultPayload result{};
  result.trial_number = 1;
  result.answer_class = kHit;
  recorder.TrialResult(result, 1.75L);
  recorder.SessionEnd(2.0L, false);

  ASSERT_EQ(list->count, 7);
  ASSERT_EQ(handed_on.size(), 7u);
  const std::string kinds = {handed_on[0].kind, handed_on[1].kind, handed_on[2].kind,
                             handed_on[3].kind, handed_on[4].kind, handed_on[5].kind,
                             handed_on[6].kind};
  EXPECT_EQ(kinds, "S22KMRF");
  // What was handed on is what the list keeps: the payloads were filled before.
  EXPECT_EQ(handed_on[0].wall.wall_clock, recorder.session_start_time());
  EXPECT_EQ(handed_on[1].probe.digit, 7);
  EXPECT_EQ(handed_on[2].probe.digit, 0);
  EXPECT_TRUE(handed_on[3].key.valid);
  EXPECT_EQ(handed_on[4].movement.cursor_offset, -3);
  EXPECT_EQ(handed_on[4].movement.input_offset, 12);
  EXPECT_EQ(handed_on[5].result.answer_class, kHit);
  EXPECT_GT(handed_on[5].result.wall_clock, handed_on[0].wall.wall_clock);
  EXPECT_GT(handed_on[6].wall.wall_clock, handed_on[5].result.wall_clock);
  for (uint16_t i = 1; i <= list->count; ++i) {
    EXPECT_EQ(list->records[i].time, handed_on[i - 1].time) << i;
  }

  // The run's start and end are onsets, with the run's kind; the start writes the log's lines.
  ASSERT_EQ(onsets.facts_.size(), 2u);
  EXPECT_EQ(onsets.facts_[0].kind, OnsetKind::kRunStart);
  EXPECT_EQ(onsets.facts_[1].kind, OnsetKind::kRunEnd);
  EXPECT_EQ(onsets.facts_[1].seconds, 2.0L);
  EXPECT_TRUE(std::regex_search(LogText(), std::regex("^Dual task session started at [^\r\n]+\r\n"
                                                      "Maximum deviation: 290\\.\r\n$")))
      << LogText();

  // A new run numbers its events from 1 again.
  recorder.Reset();
  recorder.Key('x', false, 3);
  EXPECT_EQ(list->count, 1);
  EXPECT_EQ(list->records[1].key.character, 'x');
}

TEST_F(EventRecorderTest, TrackingEventsCarryTheSumsSinceThePreviousOneAndTheirCounts) {
  for (const double offset : {-2.0, 1.0, 3.0}) recorder.AccumulateDeviation(offset);
  TrackingPayload counts{};
  counts.seconds_elapsed = 4;
  counts.tracking_errors = 2;
  counts.memory_errors = 1;
  counts.trials_done = 3;
  recorder.TrackingEvent('E', counts, 4.5L);
  recorder.AccumulateDeviation(5.0);
  recorder.TrackingEvent('U', counts, 5.0L);

  const TrackingPayload& error = list->records[1].tracking;
  EXPECT_EQ(list->records[1].kind, 'E');
  EXPECT_EQ(error.samples, 3);
  EXPECT_EQ(error.sum, 2);
  EXPECT_EQ(error.abs_sum, 6);
  EXPECT_EQ(error.square_sum, 14);
  EXPECT_EQ(error.seconds_elapsed, 4u);
  EXPECT_EQ(error.tracking_errors, 2);
  EXPECT_EQ(error.memory_errors, 1);
  EXPECT_EQ(error.trials_done, 3);
  EXPECT_GT(error.wall_clock, 45292.0);
  const TrackingPayload& second = list->records[2].tracking;
  EXPECT_EQ(list->records[2].kind, 'U');
  EXPECT_EQ(second.samples, 1);
  EXPECT_EQ(second.square_sum, 25);
  EXPECT_EQ(recorder.deviation().samples, 0);

  // A run's start drops what an earlier run left.
  recorder.AccumulateDeviation(1.0);
  recorder.Reset();
  EXPECT_EQ(recorder.deviation().samples, 0);
  EXPECT_EQ(recorder.deviation().sum, 0);
}

TEST_F(EventRecorderTest, TrialResultsCarryWhatTheyAreGivenAndTheWallClock) {
  ResultPayload result{};
  result.trial_number = 7;
  result.answer_class = kFalseAlarm;
  result.nominal_score_so_far = 12;
  result.score = -3;
  result.right = 7;
  result.wrong = 8;
  result.tracking_errors = 6;
  recorder.TrialResult(result, 2.25L);
  const EventRecord& r = Last();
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

TEST_F(EventRecorderTest, AFullListAsksOnceAtATimeAndOverwritesItsLastRecord) {
  list->count = kMaximumEventCount - 1;
  recorder.Key('a', false, 1);
  EXPECT_EQ(list->count, kMaximumEventCount);
  EXPECT_EQ(list->records[kMaximumEventCount].key.character, 'a');
  EXPECT_TRUE(host.messages.empty());

  // No: the run goes on, the last record is replaced, and the next event asks again.
  host.answers = {MessageResult::No, MessageResult::No};
  recorder.Key('b', false, 2);
  recorder.Key('c', false, 3);
  ASSERT_EQ(host.messages.size(), 2u);
  EXPECT_EQ(host.messages[0].text, "No more events. Stop?");
  EXPECT_EQ(host.messages[0].caption, "Dual task error");
  EXPECT_EQ(host.messages[0].buttons, MessageButtons::YesNo);
  EXPECT_EQ(questions_opened, 2);
  EXPECT_EQ(list->count, kMaximumEventCount);
  EXPECT_EQ(list->records[kMaximumEventCount].key.character, 'c');
  EXPECT_FALSE(stop);

  // A key typed while the question is open is recorded without a second question; the question
  // was announced before its box opened.
  host.answers = {MessageResult::Yes};
  int opened_before_box = -1;
  host.on_message = [&](const HeadlessHost::Message&) {
    opened_before_box = questions_opened;
    recorder.Key('n', false, 4);
  };
  recorder.Key('d', false, 5);
  host.on_message = nullptr;
  EXPECT_EQ(opened_before_box, 3);
  EXPECT_EQ(host.messages.size(), 3u);
  EXPECT_TRUE(stop);
  EXPECT_EQ(list->records[kMaximumEventCount].key.character, 'd');
  EXPECT_EQ(list->records[kMaximumEventCount].time, 5);

  // After Yes nothing asks any more.
  recorder.Key('e', false, 6);
  EXPECT_EQ(host.messages.size(), 3u);
}

}  // namespace
}  // namespace dualtask
