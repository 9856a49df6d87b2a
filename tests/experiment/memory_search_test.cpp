#include "experiment/memory_search.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "experiment/component_rig.h"
#include "recording/answer_classes.h"
#include "timing/phase_lengths.h"

namespace dualtask {
namespace {

constexpr uint32_t kRate = 100;
constexpr timing::PhaseLengths kLengths = timing::PhaseLengthsFor(kRate);

// The memory search alone at 100 Hz on its own event list, against the memory set 2, 5, 7, 9, with
// a run clock that moves a refresh period per refresh.
class MemorySearchTest : public ::testing::Test, protected ComponentRig {
 protected:
  MemorySearchTest()
      : search({.host = &host,
                .view = &view,
                .random = &random,
                .recorder = &recorder,
                .onsets = &onsets,
                .exercise = &exercise,
                .elapsed = [this] { return seconds; },
                .scores = [this] { return scores; }}) {
    search.memory_set = {2, 5, 7, 9};
    search.StartRun(kRate);
  }
  // Plays refreshes as the session does; false when the run ended at a trial start.
  bool Refreshes(int count) {
    for (int i = 0; i < count; ++i) {
      seconds += 1.0 / kRate;
      if (!search.AdvancePhase(stop)) return false;
      search.TimeAnswerWindow(seconds);
    }
    return true;
  }
  // Starts a trial whose probe is `digit`.
  void Probe(int32_t digit) {
    ASSERT_TRUE(search.PresentProbe(false));
    search.trial.probe_digit = digit;
  }
  const EventRecord& Last() const { return list->records[list->count]; }

  bool exercise = false;
  double seconds = 0;
  MemorySearch::ResultScores scores{3, -1, 2};
  MemorySearch search;
};

TEST_F(MemorySearchTest, AnUnansweredTrialRunsItsPhasesAndCountsAsMissed) {
  ASSERT_TRUE(search.PresentProbe(false));
  const int32_t digit = search.trial.probe_digit;
  EXPECT_TRUE(view.digit.visible);
  EXPECT_EQ(view.digit.caption, std::string(1, static_cast<char>('0' + digit)));
  ASSERT_EQ(onsets.kinds.size(), 1u);
  EXPECT_EQ(onsets.kinds[0].kind, OnsetKind::kProbe);
  EXPECT_EQ(onsets.kinds[0].in_memory_set, digit == 2 || digit == 5 || digit == 7 || digit == 9);

  ASSERT_TRUE(Refreshes(kLengths.probe));
  EXPECT_FALSE(view.digit.visible);
  EXPECT_EQ(search.trial.phase, kPhaseAnswer);
  ASSERT_TRUE(Refreshes(kLengths.answer));
  // Missed: the result is recorded with the link's scores and the counts, and SNELLER shows.
  EXPECT_EQ(Kinds(), "22R");
  EXPECT_EQ(Last().result.answer_class, kMiss2);
  EXPECT_EQ(Last().result.trial_number, 1);
  EXPECT_EQ(Last().result.right, 0);
  EXPECT_EQ(Last().result.wrong, 1);
  EXPECT_EQ(Last().result.nominal_score_so_far, 3);
  EXPECT_EQ(Last().result.score, -1);
  EXPECT_EQ(Last().result.tracking_errors, 2);
  EXPECT_EQ(search.counts.missing_count, 1);
  EXPECT_EQ(search.counts.memory_errors, 1);
  EXPECT_EQ(view.feedback.caption, "SNELLER");
  EXPECT_TRUE(view.feedback.visible);
  ASSERT_TRUE(Refreshes(kLengths.feedback));
  EXPECT_FALSE(view.feedback.visible);
  EXPECT_EQ(onsets.kinds.back().kind, OnsetKind::kFeedbackEnd);
  // The pause, then the next trial's probe.
  ASSERT_TRUE(Refreshes(kLengths.pause));
  EXPECT_EQ(Kinds(), "22R2");
  EXPECT_TRUE(view.digit.visible);

  // A stop requested meanwhile ends the run at the next trial's start, which shows nothing.
  stop = true;
  ASSERT_TRUE(Refreshes(kLengths.probe + kLengths.answer + kLengths.feedback));
  EXPECT_FALSE(Refreshes(kLengths.pause));
  EXPECT_EQ(Kinds(), "22R22R");
  EXPECT_FALSE(view.digit.visible);
}

TEST_F(MemorySearchTest, AnswersAreClassifiedAgainstTheMemorySetAndCounted) {
  struct Case {
    int32_t probe;
    char code;
    int32_t answer_class;
    const char* feedback;  // nullptr: none shown
  };
  const Case cases[] = {
      {5, '>', kHit, nullptr},       {5, '.', kHit, nullptr},  {4, '<', kCorrectRejection, nullptr},
      {4, '>', kFalseAlarm, "FOUT"}, {9, '<', kMiss1, "FOUT"},
  };
  int32_t trials = 0;
  for (const Case& c : cases) {
    Probe(c.probe);
    ASSERT_TRUE(Refreshes(kLengths.probe));  // into the answer window
    search.Answer(c.code, {});
    ++trials;
    EXPECT_EQ(search.trial.answer_class, c.answer_class) << c.probe << c.code;
    EXPECT_EQ(Last().kind, 'R');
    EXPECT_EQ(list->records[list->count - 1].kind, 'K');
    EXPECT_TRUE(list->records[list->count - 1].key.valid);
    EXPECT_EQ(onsets.kinds.back().kind, OnsetKind::kAnswer);
    EXPECT_EQ(search.counts.trials_done, trials);
    // A second answer in the same trial is recorded and does not count.
    search.Answer(c.code, {});
    EXPECT_FALSE(Last().key.valid);
    EXPECT_EQ(onsets.kinds.back().kind, OnsetKind::kAnswerNotCounted);
    ASSERT_TRUE(Refreshes(kLengths.answer));
    EXPECT_EQ(search.counts.trials_done, trials) << "an answered trial is not missed as well";
    EXPECT_EQ(view.feedback.visible, c.feedback != nullptr);
    if (c.feedback != nullptr) {
      EXPECT_EQ(view.feedback.caption, c.feedback);
    }
    ASSERT_TRUE(Refreshes(kLengths.feedback + kLengths.pause - 1));
    search.trial.countdown = 0;  // the next Probe starts the trial
  }
  EXPECT_EQ(search.counts.hit_count, 2);
  EXPECT_EQ(search.counts.correct_rejection_count, 1);
  EXPECT_EQ(search.counts.false_alarm_count, 1);
  EXPECT_EQ(search.counts.incorrect_count, 1);
  EXPECT_EQ(search.counts.memory_errors, 2);
  EXPECT_EQ(search.counts.net_correct(), 1);
}

TEST_F(MemorySearchTest, AnAnswerBeforeTheWindowOpensIsRecordedButDoesNotCount) {
  Probe(5);
  ASSERT_TRUE(Refreshes(kLengths.probe - kLengths.earliest_answer - 1));
  search.Answer('>', {});
  EXPECT_EQ(Kinds(), "2K");
  EXPECT_FALSE(Last().key.valid);
  EXPECT_EQ(search.counts.trials_done, 0);
  // One refresh later the window is open: the probe is hidden by the answer that counts.
  ASSERT_TRUE(Refreshes(1));
  search.Answer('>', {});
  EXPECT_EQ(Kinds(), "2KKR2");
  EXPECT_EQ(search.trial.phase, kPhaseAnswer);
  EXPECT_FALSE(view.digit.visible);
}

TEST_F(MemorySearchTest, MemorySetsAreFourDifferentDigitsDrawnFromTheSeed) {
  const auto first = search.ChooseMemorySet(17);
  EXPECT_EQ(search.ChooseMemorySet(17), first);
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_GE(first[i], 1);
    EXPECT_LE(first[i], 9);
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(first[i], first[j]);
  }
}

}  // namespace
}  // namespace dualtask
