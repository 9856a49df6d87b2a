/*
 * Checks the course of a memory-search trial, from probe through answer window and feedback to
 * pause, by stepping headless sessions refresh by refresh and comparing their state with
 * worked-out counts. Start puts the first probe on the screen and the counts begin there, so a
 * test has to account for the refreshes it has already played. An answer cuts the probe phase
 * short, whereas a stop, by Escape or by duration, waits for the next trial start.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "experiment/headless_session.h"
#include "recording/answer_classes.h"
#include "support/session_parts.h"
#include "timing/phase_lengths.h"

namespace dualtask {
namespace {

HeadlessSettings RealRunOnly(uint32_t refresh_rate, uint16_t duration = 60) {
  HeadlessSettings settings;
  settings.refresh_rate = refresh_rate;
  settings.exercise_duration = 0;
  settings.dual_task_duration = duration;
  return settings;
}

int CountEvents(const EventList& events, char kind) {
  int count = 0;
  for (uint32_t i = 1; i <= events.count; ++i) count += events.records[i].kind == kind;
  return count;
}

struct RateCase {
  uint32_t rate;
  timing::PhaseLengths lengths;
};

// The lengths are probe, answer, feedback, pause and earliest answer, with fractions of a refresh
// dropped: at 75 Hz a 1.5 s probe would be 112.5 refreshes and becomes 112. The last number is a
// countdown, the refreshes left in the probe when answers begin to count: 130 of 150 at 100 Hz
// means after 20.
const RateCase kRates[] = {
    {60, {90, 24, 18, 6, 78}},   {72, {108, 28, 21, 7, 93}},    {75, {112, 30, 22, 7, 97}},
    {85, {127, 34, 25, 8, 110}}, {100, {150, 40, 30, 10, 130}},
};

// Watches an unanswered trial refresh by refresh: each phase must last its length in refreshes,
// and the probe must be visible for exactly the probe phase.
TEST(TrialSequencerTest, UnansweredTrialPhasesLastTheirLengthInRefreshes) {
  for (const auto& c : kRates) {
    HeadlessSession session(RealRunOnly(c.rate));
    session.Start();
    Session& experiment = session.experiment();
    EXPECT_EQ(SessionParts(experiment).memory_search.trial.earliest_answer_countdown,
              c.lengths.earliest_answer)
        << c.rate;
    ASSERT_EQ(SessionParts(experiment).memory_search.trial.phase, kPhaseProbe);

    std::vector<int> lengths;
    int probe_visible = 0;
    int phase = SessionParts(experiment).memory_search.trial.phase;
    int count = 0;
    while (lengths.size() < 4) {
      // Visibility is read before the refresh, so the state that Start left is counted and the one
      // after the probe's last refresh is not.
      probe_visible += session.experiment().view().digit.visible;
      session.Refresh();
      ++count;
      if (SessionParts(experiment).memory_search.trial.phase != phase ||
          (phase == kPhasePause &&
           SessionParts(experiment).memory_search.trial.phase == kPhaseProbe)) {
        lengths.push_back(count);
        count = 0;
        phase = SessionParts(experiment).memory_search.trial.phase;
      }
      ASSERT_LT(count, 1000);
    }
    EXPECT_EQ(lengths, (std::vector<int>{c.lengths.probe, c.lengths.answer, c.lengths.feedback,
                                         c.lengths.pause}))
        << c.rate;
    EXPECT_EQ(probe_visible, c.lengths.probe) << c.rate;
    EXPECT_EQ(experiment.Counters().missing_count, 1) << c.rate;
    EXPECT_EQ(experiment.Counters().trials_done, 1) << c.rate;
  }
}

TEST(TrialSequencerTest, AnswerWindowStartsAtAnEarlyAnswer) {
  HeadlessSession session(RealRunOnly(60));
  session.Start();
  // At 60 Hz answers count after 12 refreshes, so 30 is late enough. The answer hides the probe
  // and starts the 24-refresh window at once: it is still open 23 refreshes later, and the next
  // one brings feedback, at refresh 54 instead of 114.
  session.Refreshes(30);
  session.experiment().input().KeyDown(37);
  Session& experiment = session.experiment();
  EXPECT_EQ(SessionParts(experiment).memory_search.trial.phase, kPhaseAnswer);
  EXPECT_FALSE(session.experiment().view().digit.visible);
  session.Refreshes(23);
  EXPECT_EQ(SessionParts(experiment).memory_search.trial.phase, kPhaseAnswer);
  session.Refresh();
  EXPECT_EQ(SessionParts(experiment).memory_search.trial.phase, kPhaseFeedback);
  EXPECT_EQ(experiment.Counters().trials_done,
            1);  // the answer, and no MISS2 at the window's end
  EXPECT_EQ(experiment.Counters().missing_count, 0);
}

TEST(TrialSequencerTest, FeedbackWordsFollowTheAnswerClass) {
  HeadlessSession session(RealRunOnly(100));
  session.Start();
  Session& experiment = session.experiment();
  // Unanswered: "SNELLER" for the whole feedback phase.
  session.Refreshes(150 + 40);
  EXPECT_TRUE(experiment.view().feedback.visible);
  EXPECT_EQ(experiment.view().feedback.caption, "SNELLER");
  session.Refreshes(29);
  EXPECT_TRUE(experiment.view().feedback.visible);
  session.Refresh();
  EXPECT_FALSE(experiment.view().feedback.visible);

  // A wrong answer in each of the next trials shows "FOUT"; a right one shows nothing.
  for (int trial = 0; trial < 6; ++trial) {
    while (SessionParts(experiment).memory_search.trial.phase != kPhaseProbe) session.Refresh();
    session.Refreshes(25);
    const bool member = std::set<int32_t>(SessionParts(experiment).memory_search.memory_set.begin(),
                                          SessionParts(experiment).memory_search.memory_set.end())
                            .count(SessionParts(experiment).memory_search.trial.probe_digit) > 0;
    const bool answer_right = trial % 2 == 0;
    // '.' says that the digit is in the set and 'n' that it is not. Odd rounds give the wrong one
    // of the two, so a digit outside the set then gets '.' and must show "FOUT".
    experiment.input().KeyPress(member == answer_right ? '.' : 'n');
    session.Refreshes(40);
    ASSERT_EQ(SessionParts(experiment).memory_search.trial.phase, kPhaseFeedback);
    EXPECT_EQ(experiment.view().feedback.visible, !answer_right) << trial;
    if (!answer_right) {
      EXPECT_EQ(experiment.view().feedback.caption, "FOUT");
    }
    session.Refreshes(30);
    EXPECT_EQ(SessionParts(experiment).memory_search.trial.phase, kPhasePause);
  }
}

TEST(TrialSequencerTest, MemorySetsHoldFourDifferentDigitsFromOneToNine) {
  HeadlessSession session(RealRunOnly(100));
  for (uint32_t seed = 0; seed < 200; ++seed) {
    const auto digits = SessionParts(session.experiment()).memory_search.ChooseMemorySet(seed);
    // A std::set drops duplicates and sorts, so a size of four means four different digits, and
    // its first and last elements are the smallest and largest.
    const std::set<int32_t> unique(digits.begin(), digits.end());
    EXPECT_EQ(unique.size(), 4u);
    EXPECT_GE(*unique.begin(), 1);
    EXPECT_LE(*unique.rbegin(), 9);
  }
}

TEST(TrialSequencerTest, TheSameSeedGivesTheSameSetAndProbes) {
  auto play = [](uint32_t seed) {
    HeadlessSettings settings = RealRunOnly(100, 30);
    settings.seed = seed;
    HeadlessSession session(settings);
    session.Start();
    std::vector<int32_t> seen(SessionParts(session.experiment()).memory_search.memory_set.begin(),
                              SessionParts(session.experiment()).memory_search.memory_set.end());
    EXPECT_TRUE(session.RunToEnd());
    for (uint32_t i = 1; i <= session.events().count; ++i) {
      const EventRecord& e = session.events().records[i];
      // A '2' record is written both when a probe is shown and when it is hidden; the records with
      // digit 0 show no probe and are skipped.
      if (e.kind == '2' && e.probe.digit != 0) seen.push_back(e.probe.digit);
    }
    return seen;
  };
  EXPECT_EQ(play(7), play(7));
  EXPECT_NE(play(7), play(8));
}

// A stop never cuts a trial short: the run ends when the next trial would start.
TEST(TrialSequencerTest, StopRequestsTakeEffectAtTheNextTrialStart) {
  const int trial = 150 + 40 + 30 + 10;  // refreshes of an unanswered trial at 100 Hz
  struct StopCase {
    const char* how;
    int request_at;  // refresh of the first trial at which the stop is requested
  };
  // One request falls in each phase: the probe ends at refresh 150, the answer window at 190,
  // feedback at 220 and the pause at 230.
  for (const StopCase c : {StopCase{"probe", 30}, StopCase{"answer window", 170},
                           StopCase{"feedback", 200}, StopCase{"pause", 225}}) {
    HeadlessSession session(RealRunOnly(100));
    session.Start();
    session.Refreshes(c.request_at);
    session.experiment().input().KeyPress(27);
    EXPECT_TRUE(session.experiment().status().stop_requested);
    // Plays up to refresh 229, which after a request at 30 takes 199 more. The run must still be
    // on there and end with the 230th, where a second trial would start.
    session.Refreshes(trial - c.request_at - 1);
    EXPECT_FALSE(session.Finished()) << c.how;
    session.Refresh();
    EXPECT_TRUE(session.Finished()) << c.how;
    EXPECT_EQ(CountEvents(session.events(), '2'), 2) << c.how;  // one probe shown and hidden
    EXPECT_EQ(CountEvents(session.events(), 'R'), 1) << c.how;
  }
}

TEST(TrialSequencerTest, DurationStopsAtTheFirstTrialStartAfterTheLastSecond) {
  // 3 s at 100 Hz: the 150th update (in refresh 301) asks for the stop; trial two ends at 460.
  HeadlessSession session(RealRunOnly(100, 3));
  session.Start();
  // Update n falls in refresh 2n + 1 here, so after 300 refreshes the 150th is still to come. From
  // 301, another 158 lead to 459, one short of the end of trial two at 2 x 230.
  session.Refreshes(300);
  EXPECT_FALSE(session.experiment().status().stop_requested);
  session.Refresh();
  EXPECT_TRUE(session.experiment().status().stop_requested);
  session.Refreshes(158);
  EXPECT_FALSE(session.Finished());
  session.Refresh();
  EXPECT_TRUE(session.Finished());
}

// A duration of zero neither runs on without end nor stops at once: the request comes with the
// 50th update, in refresh 101, and the first trial is still played out. 101 + 128 is 229, and the
// next refresh ends the session. The nominal score stays 0, so the score bar has no width.
TEST(TrialSequencerTest, ARunWithoutDurationStopsAfterItsFirstSecond) {
  HeadlessSession session(RealRunOnly(100, 0));
  session.Start();
  EXPECT_EQ(SessionParts(session.experiment()).score.nominal(), 0);
  EXPECT_EQ(session.experiment().view().score_bar.width, 0);
  session.Refreshes(101);  // the 50th update
  EXPECT_TRUE(session.experiment().status().stop_requested);
  EXPECT_EQ(SessionParts(session.experiment()).score.nominal_so_far(), 0);
  session.Refreshes(128);
  EXPECT_FALSE(session.Finished());
  session.Refresh();
  EXPECT_TRUE(session.Finished());
}

}  // namespace
}  // namespace dualtask
