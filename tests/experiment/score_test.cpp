/*
 * Checks how a run's length and its answer counters become a score, and how the score bar draws
 * it. The length fixes the bounds, the nominal score and the bar's width; the score itself is the
 * net correct answers less two points per tracking error. Most tests reach the live counters of a
 * headless session through SessionParts, while the last one drives Score directly and must call
 * Prepare before reading anything from it.
 */
#include "experiment/score.h"

#include <gtest/gtest.h>

#include "experiment/headless_session.h"
#include "experiment/score_bar.h"
#include "support/session_parts.h"

namespace dualtask {
namespace {

// With no exercise the first run is the real one, so its duration sets the constants under test.
// show_scores affects the bar, not the scoring.
HeadlessSettings Settings(uint16_t duration, bool show_scores) {
  HeadlessSettings settings;
  settings.exercise_duration = 0;
  settings.dual_task_duration = duration;
  settings.show_scores = show_scores;
  return settings;
}

TEST(ScoreTest, NetCorrectAnswersLessThePenalty) {
  HeadlessSession session(Settings(600, false));
  session.Start();
  Session& experiment = session.experiment();
  SessionParts(experiment).memory_search.counts.hit_count = 10;
  SessionParts(experiment).memory_search.counts.correct_rejection_count = 3;
  SessionParts(experiment).memory_search.counts.false_alarm_count = 2;
  SessionParts(experiment).memory_search.counts.incorrect_count = 1;
  SessionParts(experiment).memory_search.counts.missing_count = 4;
  SessionParts(experiment).memory_search.counts.unclassified_count = 7;  // counts in neither
  SessionParts(experiment).tracking.errors.count = 2;
  // Hits and correct rejections count for, and false alarms, incorrect and missing answers
  // against: 10 + 3 - 2 - 1 - 4 = 6. Two tracking errors then give 6 - 2 × 2 = 2, and nine give 6
  // - 18 = -12.
  EXPECT_EQ(session.experiment().Counters().net_correct(), 6);
  EXPECT_EQ(session.experiment().ComputeScore(), 2);
  SessionParts(experiment).tracking.errors.count = 9;
  EXPECT_EQ(session.experiment().ComputeScore(), -12);
}

TEST(ScoreTest, BarOfAFullRunAfterHalfItsTime) {
  HeadlessSession session(Settings(600, true));
  session.Start();
  Session& experiment = session.experiment();
  EXPECT_EQ(SessionParts(experiment).score.nominal(), 380);
  EXPECT_EQ(SessionParts(experiment).score.upper_bound(), 500);
  EXPECT_EQ(SessionParts(experiment).score.lower_bound(), 260);
  EXPECT_EQ(SessionParts(experiment).score.points_per_answer(), 1);
  EXPECT_EQ(SessionParts(experiment).score.tracking_error_penalty(), 2);
  EXPECT_TRUE(experiment.view().score_bar.visible);  // shown at once: black with the gray frame
  EXPECT_EQ(SessionParts(experiment).score.bitmap().width, 250);
  EXPECT_EQ(SessionParts(experiment).score.bitmap().height, 16);
  EXPECT_EQ(experiment.view().score_bar.left, 1024 - 250 - 10);

  // The update that ends the run's 300th second draws the bar.
  session.Refreshes(3);  // the first update, the cursor's restart
  // Sets the clock to the last update of second 299, so the next update completes second 300
  // without 300 s of refreshes. Half of the 600 s run makes half of 380, or 190, nominal so far.
  SessionParts(experiment).tracking.updates.seconds_elapsed = 299;
  SessionParts(experiment).tracking.updates.in_second =
      SessionParts(experiment).tracking.pace.updates_per_second - 1;
  SessionParts(experiment).memory_search.counts.hit_count = 40;
  session.Refreshes(2);
  ASSERT_EQ(SessionParts(experiment).tracking.updates.seconds_elapsed, 300);
  ASSERT_EQ(SessionParts(experiment).tracking.errors.count, 0u);
  EXPECT_EQ(SessionParts(experiment).score.nominal_so_far(), 190);
  EXPECT_EQ(SessionParts(experiment).score.current(), 40);
  auto pixel = [&](int x, int y) {
    return SessionParts(experiment)
        .score.bitmap()
        .pixels[y * SessionParts(experiment).score.bitmap().width + x];
  };
  // The bar is 250 pixels wide for an upper bound of 500, so one pixel is two points. The nominal
  // 190 so far fills 95 pixels, columns 0 to 94; the full nominal 380 puts the frame's edge at
  // column 189; the score of 40 takes columns 0 to 19.
  EXPECT_EQ(pixel(94, 0), kScoreGray);  // 95 pixels of gray fill
  EXPECT_EQ(pixel(95, 1), kScoreBlack);
  EXPECT_EQ(pixel(189, 1), kScoreGray);  // the frame's right edge
  EXPECT_EQ(pixel(19, 5), kScoreWhite);  // 20 pixels of score on rows 5 to 10
  EXPECT_EQ(pixel(20, 5), kScoreGray);
  EXPECT_EQ(pixel(19, 4), kScoreGray);
  EXPECT_EQ(pixel(19, 11), kScoreGray);
}

TEST(ScoreTest, ScoresAreKeptWithoutABar) {
  HeadlessSession session(Settings(20, false));
  session.Start();
  session.Refreshes(25);
  session.experiment().input().KeyPress('.');
  ASSERT_TRUE(session.RunToEnd());
  EXPECT_FALSE(session.experiment().view().score_bar.visible);
  const EventList& events = session.events();
  int results = 0;
  for (uint32_t i = 1; i <= events.count; ++i) {
    const EventRecord& e = events.records[i];
    if (e.kind != 'R') continue;
    ++results;
    EXPECT_EQ(e.result.score, e.result.right - e.result.wrong - 2 * e.result.tracking_errors);
    // The counts run on through the run, and a finished trial adds to exactly one side, so their
    // sum is the trial's number.
    EXPECT_EQ(e.result.right + e.result.wrong, e.result.trial_number);
  }
  EXPECT_EQ(results, session.experiment().Counters().trials_done);
  EXPECT_GT(results, 5);
}

TEST(ScoreTest, TheBarIsRedrawnEverySecondAndHiddenAtTheStop) {
  HeadlessSession session(Settings(30, true));
  session.Start();
  int draws_seen = 0;
  int32_t last_so_far = -1;
  session.on_refresh = [&](HeadlessSession& s) {
    // Counts changes of the whole-number value, not the draws themselves: 19 points over 30 s
    // leave it the same in some seconds. Starting from -1 makes the first value seen count too.
    if (SessionParts(s.experiment()).score.nominal_so_far() != last_so_far) {
      last_so_far = SessionParts(s.experiment()).score.nominal_so_far();
      ++draws_seen;
    }
  };
  ASSERT_TRUE(session.RunToEnd());
  EXPECT_EQ(SessionParts(session.experiment()).score.nominal_so_far(),
            18);  // 19 × 29 / 30: the last second draws nothing
  EXPECT_GT(draws_seen, 10);
  EXPECT_FALSE(session.experiment().view().score_bar.visible);
}

// The score on its own, without a session: the constants of a run's length, and the wrapping
// arithmetic of the counters' type.
TEST(RunScore, ConstantsOfARunsLengthAndThePointsLessThePenalty) {
  struct Case {
    uint16_t duration;
    uint16_t lower, upper, nominal;
    int32_t bar_width;
  };
  // 30 s is a twentieth of 600 s: 260 gives 13, 500 gives 25, and the width of 12.5 comes out as
  // 13. One second is too short for a single point, so its bounds are 0 and its bitmap has no
  // pixels.
  for (const Case& c :
       {Case{600, 260, 500, 380, 250}, Case{30, 13, 25, 19, 13}, Case{1, 0, 0, 0, 0}}) {
    Score score;
    score.Prepare(c.duration, 16);
    EXPECT_EQ(score.lower_bound(), c.lower) << c.duration;
    EXPECT_EQ(score.upper_bound(), c.upper) << c.duration;
    EXPECT_EQ(score.nominal(), c.nominal) << c.duration;
    EXPECT_EQ(score.bitmap().width, c.bar_width) << c.duration;
    EXPECT_EQ(score.bitmap().height, 16);
    EXPECT_EQ(score.bitmap().pixels.size(), static_cast<std::size_t>(c.bar_width) * 16);
  }
  Score score;
  score.Prepare(600, 16);
  EXPECT_EQ(score.Compute(6, 2), 2);
  EXPECT_EQ(score.Compute(-3, 0), -3);
  EXPECT_EQ(score.Compute(0, 9), -18);
  // 2 × 2^31 tracking errors wrap around to 0, as the 32-bit counters of the result files do.
  EXPECT_EQ(score.Compute(5, 0x80000000u), 5);
}

}  // namespace
}  // namespace dualtask
