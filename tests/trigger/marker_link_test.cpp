/*
 * Checks how a run's onsets become marker codes, how those reach the output, and what is reported
 * back about each one. A test fills the parameter store, gives MarkerLink an opener, calls
 * PrepareSession and then hands over onsets. Writes happen on another thread, so a test waits with
 * Drain or Settle before it depends on one being done. The fake output and the test share one
 * locked state, through which writes are made to fail or to block. Results come back in a block
 * from FinishRun or bit by bit from a feed.
 */
#include "trigger/marker_link.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "core/log.h"
#include "params/memory_store_backend.h"
#include "params/parameter_store.h"
#include "trigger/fake_trigger_output.h"

namespace dualtask::trigger {
namespace {

namespace keys = params::keys;
using std::chrono::milliseconds;

// Each test gets its own store, log and shared output state, as the first two are process-wide and
// would otherwise carry over from test to test.
class MarkerLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLogForTesting();
    params::SetStoreBackend(std::make_shared<params::MemoryStoreBackend>());
    params::OpenParameterStore("QAV");
    // These two settings must be in place before PrepareSession. The tests later find them in the
    // output's description, "serial /dev/ttyUSB1 at 115200 baud", which therefore comes from the
    // settings and not from the fake, whose device is /dev/fake.
    params::Write(keys::kTriggerOutput, "serial");
    params::Write(keys::kTriggerPort, "/dev/ttyUSB1");
    shared_ = std::make_shared<FakeTriggerOutput::Shared>();
  }
  void TearDown() override {
    params::SetStoreBackend(nullptr);
    ResetLogForTesting();
  }

  // The lambda holds its own copy of the shared pointer, so the link can own the output while the
  // test still scripts, holds and releases it.
  OutputOpener FakeOpener() {
    return [shared = shared_](const TriggerSettings&, std::string*) {
      return std::make_unique<FakeTriggerOutput>(shared);
    };
  }

  std::shared_ptr<FakeTriggerOutput::Shared> shared_;
};

// The times, seconds and monotonic_ns, keep their defaults here; a test that needs them sets them
// afterwards.
OnsetFacts Facts(OnsetKind kind, bool exercise = false, int32_t digit = 0, bool in_set = false,
                 bool yes = false) {
  OnsetFacts facts;
  facts.kind = kind;
  facts.exercise = exercise;
  facts.digit = digit;
  facts.in_memory_set = in_set;
  facts.yes = yes;
  return facts;
}

TEST(MarkerCodesTest, EachOnsetTakesTheCodeOfItsMarker) {
  TriggerSettings settings;
  for (const MarkerInfo& info : MarkerTable()) {
    settings.codes[static_cast<std::size_t>(info.marker)] = info.key->default_value;
  }
  // With this switch a probe's code is its digit, whether or not it is in the memory set and in
  // exercise and real runs alike: digit 4 gives 4 instead of 31.
  TriggerSettings digits = settings;
  digits.probe_code_is_digit = true;
  TriggerSettings silent_errors = settings;
  silent_errors.codes[static_cast<std::size_t>(Marker::kBoundaryError)] = 0;
  struct Case {
    OnsetFacts facts;
    const TriggerSettings* settings;
    uint8_t code;
  };
  const std::vector<Case> cases = {
      {Facts(OnsetKind::kRunStart, true), &settings, 11},
      {Facts(OnsetKind::kRunEnd, true), &settings, 12},
      {Facts(OnsetKind::kRunStart), &settings, 21},
      {Facts(OnsetKind::kRunEnd), &settings, 22},
      {Facts(OnsetKind::kProbe, false, 4, true), &settings, 31},
      {Facts(OnsetKind::kProbe, false, 4, false), &settings, 32},
      {Facts(OnsetKind::kProbe, false, 4, true), &digits, 4},
      {Facts(OnsetKind::kProbe, true, 9, false), &digits, 9},
      {Facts(OnsetKind::kAnswer, false, 0, false, true), &settings, 41},
      {Facts(OnsetKind::kAnswer, false, 0, false, false), &settings, 42},
      {Facts(OnsetKind::kAnswerNotCounted, false, 0, false, true), &settings, 43},
      {Facts(OnsetKind::kBoundaryError), &settings, 51},
      {Facts(OnsetKind::kBoundaryError), &silent_errors, 0},
      {Facts(OnsetKind::kFeedbackStart), &settings, 61},
      {Facts(OnsetKind::kFeedbackEnd), &settings, 62},
  };
  for (const Case& c : cases) {
    Marker marker{};
    ASSERT_TRUE(MarkerFor(c.facts, &marker));
    EXPECT_EQ(CodeFor(*c.settings, marker, c.facts), c.code)
        << InfoOf(marker).name << " digit " << c.facts.digit;
  }
}

TEST_F(MarkerLinkTest, APortThatCannotBeOpenedNamesItselfAndMayBeLeftOut) {
  MarkerLink link(
      [](const TriggerSettings&, std::string* reason) -> std::unique_ptr<TriggerOutput> {
        *reason = "/dev/ttyUSB1: No such file or directory";
        return nullptr;
      });
  const OnsetStartProblem problem = link.PrepareSession();
  EXPECT_TRUE(problem.may_go_on_without);
  EXPECT_NE(problem.text.find("/dev/ttyUSB1"), std::string::npos) << problem.text;
  EXPECT_NE(problem.text.find("No such file or directory"), std::string::npos) << problem.text;
  // The opener would still fail, so the empty problem text on the next PrepareSession shows that
  // the choice is remembered. Onsets are then still accepted, but the run reports no markers in
  // use.
  link.GoOnWithout();
  EXPECT_EQ(link.PrepareSession().text, "");
  link.Onset(Facts(OnsetKind::kRunStart));
  const RunMarkers markers = link.FinishRun();
  EXPECT_FALSE(markers.in_use);
  EXPECT_NE(LogText().find("without markers"), std::string::npos) << LogText();
}

TEST_F(MarkerLinkTest, ARefusedSettingCannotBeLeftOut) {
  // A code is written as one byte, so 300 does not fit. The settings must be refused before the
  // opener is called, which is why opened stays false.
  params::Write(keys::kTriggerAnswerNo, 300);
  bool opened = false;
  MarkerLink link([&](const TriggerSettings&, std::string*) -> std::unique_ptr<TriggerOutput> {
    opened = true;
    return nullptr;
  });
  const OnsetStartProblem problem = link.PrepareSession();
  EXPECT_FALSE(problem.may_go_on_without);
  EXPECT_NE(problem.text.find("TRIGGER/ANSWER_NO"), std::string::npos) << problem.text;
  EXPECT_FALSE(opened);
}

TEST_F(MarkerLinkTest, TheRealRunsRecordHoldsOnlyItsOwnMarkersAndCountsThoseNotSent) {
  MarkerLink link(FakeOpener());
  ASSERT_EQ(link.PrepareSession().text, "");
  link.Onset(Facts(OnsetKind::kRunStart, true));
  link.Onset(Facts(OnsetKind::kProbe, true, 3, true));
  link.Onset(Facts(OnsetKind::kRunEnd, true));
  // The exercise's three writes must be over before the script is set, or they would use up the
  // outcomes meant for the real run.
  ASSERT_TRUE(link.sender()->Drain(milliseconds(2000)));
  {
    std::lock_guard<std::mutex> guard(shared_->lock);
    // The first outcome answers the run start, the second the probe. A repeated write would find
    // the script empty and succeed, so the unsent probe row also shows that a busy device is not
    // tried again.
    shared_->script = {WriteResult{}, WriteResult{WriteOutcome::kBusy, EAGAIN}};
  }
  OnsetFacts start = Facts(OnsetKind::kRunStart);
  start.seconds = 0.001;
  link.Onset(start);
  OnsetFacts probe = Facts(OnsetKind::kProbe, false, 7, false);
  probe.seconds = 0.5;
  link.Onset(probe);
  ASSERT_TRUE(link.sender()->Drain(milliseconds(2000)));
  // A stamped answer: its marker's delay counts from the stamp, not from the hand-over.
  OnsetFacts answer = Facts(OnsetKind::kAnswer, false, 0, false, false);
  answer.seconds = 1.25;
  answer.monotonic_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            (MarkerClock::now() - milliseconds(40)).time_since_epoch())
                            .count();
  link.Onset(answer);
  link.Onset(Facts(OnsetKind::kRunEnd));
  // No Drain comes first, so FinishRun itself must return the answer and the run end already
  // settled; otherwise the log could not count 3 sent.
  const RunMarkers markers = link.FinishRun();
  ASSERT_TRUE(markers.in_use);
  EXPECT_EQ(markers.output, "serial /dev/ttyUSB1 at 115200 baud");
  std::vector<std::string> what;
  for (const MarkerRow& row : markers.rows) what.emplace_back(row.what);
  EXPECT_EQ(what,
            (std::vector<std::string>{"run_start", "probe_out_of_set", "answer_no", "run_end"}));
  EXPECT_EQ(markers.not_sent, 1u);
  EXPECT_FALSE(markers.rows[1].sent);
  EXPECT_EQ(markers.rows[1].fault, "device busy");
  EXPECT_EQ(markers.rows[2].code, 42);
  EXPECT_DOUBLE_EQ(markers.rows[2].onset_s, 1.25);
  EXPECT_GE(markers.rows[2].delay_s, 0.040);
  // The run end carries no stamp, so its delay lacks the 40 ms put into the answer's.
  EXPECT_LT(markers.rows[3].delay_s, markers.rows[2].delay_s);
  EXPECT_DOUBLE_EQ(markers.rows[2].written_s, 1.25 + markers.rows[2].delay_s);
  const std::string log = LogText();
  EXPECT_NE(log.find("did not take a marker"), std::string::npos) << log;
  EXPECT_NE(log.find("3 sent, 1 not sent"), std::string::npos) << log;
  // The exercise run before it, for its own event file.
  what.clear();
  for (const MarkerRow& row : markers.exercise_rows) what.emplace_back(row.what);
  EXPECT_EQ(what, (std::vector<std::string>{"exercise_start", "probe_in_set", "exercise_end"}));
}

// The real run's journal follows its markers from its start: the exercise's once, then the run's
// as they settle, in order, a marker still on its way holding back those after it.
TEST_F(MarkerLinkTest, TheJournalsFeedGivesTheRunsMarkersAsTheySettle) {
  MarkerLink link(FakeOpener());
  ASSERT_EQ(link.PrepareSession().text, "");
  // This second link never prepared a session, so it has no output to follow.
  EXPECT_EQ(MarkerLink(FakeOpener()).FeedFromHere(), nullptr) << "no output open";
  link.Onset(Facts(OnsetKind::kRunStart, true));
  link.Onset(Facts(OnsetKind::kRunEnd, true));
  const std::shared_ptr<MarkerFeed> feed = link.FeedFromHere();
  ASSERT_NE(feed, nullptr);
  EXPECT_EQ(feed->Output(), "serial /dev/ttyUSB1 at 115200 baud");
  ASSERT_EQ(feed->ExerciseRows().size(), 2u);
  EXPECT_EQ(feed->ExerciseRows()[1].what, "exercise_end");

  link.Onset(Facts(OnsetKind::kRunStart));
  // The run start must be written before the output is held, or it too could be stuck and the
  // first take would find nothing.
  feed->Settle(milliseconds(2000));
  {
    std::lock_guard<std::mutex> guard(shared_->lock);
    shared_->held = true;
  }
  // The probe's write blocks in the held output and the boundary error queues behind it, so
  // neither may appear in the take below.
  link.Onset(Facts(OnsetKind::kProbe, false, 5, true));
  link.Onset(Facts(OnsetKind::kBoundaryError));
  std::vector<MarkerRow> rows;
  feed->TakeSettled(rows);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].what, "run_start");
  {
    std::lock_guard<std::mutex> guard(shared_->lock);
    shared_->held = false;
  }
  // The blocked write sleeps on this condition; clearing held alone would not wake it.
  shared_->changed.notify_all();
  link.Onset(Facts(OnsetKind::kRunEnd));
  feed->Settle(milliseconds(2000));
  // TakeSettled appends: run_start is still in rows from the first take, and the three later
  // markers follow it.
  feed->TakeSettled(rows);
  std::vector<std::string> what;
  for (const MarkerRow& row : rows) what.emplace_back(row.what);
  EXPECT_EQ(what,
            (std::vector<std::string>{"run_start", "probe_in_set", "boundary_error", "run_end"}));
  rows.clear();
  feed->TakeSettled(rows);
  EXPECT_TRUE(rows.empty()) << "each marker once";
}

}  // namespace
}  // namespace dualtask::trigger
