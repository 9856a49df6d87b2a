/*
 * Guards the byte layout of RunCounters and the arithmetic of AnswerCounts. The layout test fills
 * a RunCounters by name, copies its bytes into a separately declared record and reads them back by
 * name, so a field that moved shows up under the wrong name. The other test checks how the answer
 * counts combine into right, wrong and net figures.
 */
#include "recording/run_counters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>

namespace dualtask {
namespace {

// The counters as journals of earlier builds hold them after each batch of events, one flat
// record in this order. A journal read back copies these bytes into RunCounters.
struct StoredCounters {
  // This order is fixed by stored journals. It must not be changed to follow RunCounters, or the
  // test would merely compare the new layout with itself.
  int32_t trials_done;
  int32_t memory_errors;
  int32_t hit_count;
  int32_t false_alarm_count;
  int32_t correct_rejection_count;
  int32_t incorrect_count;
  int32_t missing_count;
  int32_t unclassified_count;
  int32_t final_score;
  uint32_t tracking_errors;
  Extended inter_error_sum;
  Extended inter_error_square_sum;
};

TEST(RunCountersTest, LieInMemoryAsJournalsOfEarlierBuildsStoredThem) {
  static_assert(std::is_trivially_copyable_v<RunCounters>);
  // Equal size keeps the copy below within both objects, but says nothing of order: two int32_t
  // fields could change places unnoticed. The distinct values catch that.
  static_assert(sizeof(RunCounters) == sizeof(StoredCounters));
  RunCounters counters;
  counters.trials_done = 1;
  counters.memory_errors = 2;
  counters.hit_count = 3;
  counters.false_alarm_count = 4;
  counters.correct_rejection_count = 5;
  counters.incorrect_count = 6;
  counters.missing_count = 7;
  counters.unclassified_count = 8;
  counters.final_score = -9;
  counters.tracking_errors = 10;
  // Both sums are exact in binary, so they can be compared with EXPECT_EQ.
  counters.inter_error_sum = 11.5L;
  counters.inter_error_square_sum = 12.25L;

  StoredCounters stored;
  std::memcpy(&stored, &counters, sizeof stored);
  EXPECT_EQ(stored.trials_done, 1);
  EXPECT_EQ(stored.memory_errors, 2);
  EXPECT_EQ(stored.hit_count, 3);
  EXPECT_EQ(stored.false_alarm_count, 4);
  EXPECT_EQ(stored.correct_rejection_count, 5);
  EXPECT_EQ(stored.incorrect_count, 6);
  EXPECT_EQ(stored.missing_count, 7);
  EXPECT_EQ(stored.unclassified_count, 8);
  EXPECT_EQ(stored.final_score, -9);
  EXPECT_EQ(stored.tracking_errors, 10u);
  EXPECT_EQ(stored.inter_error_sum, 11.5L);
  EXPECT_EQ(stored.inter_error_square_sum, 12.25L);
}

// Right is 5 + 4 = 9, wrong is 1 + 2 + 3 = 6 and the net is 9 - 6 = 3. Counting the 7 unclassified
// answers as wrong would give -4.
TEST(RunCountersTest, TheScoreMeasuresRightAgainstWrongAnswers) {
  AnswerCounts answers;
  answers.hit_count = 5;
  answers.correct_rejection_count = 4;
  answers.incorrect_count = 1;
  answers.missing_count = 2;
  answers.false_alarm_count = 3;
  answers.unclassified_count = 7;  // neither right nor wrong
  EXPECT_EQ(answers.right(), 9);
  EXPECT_EQ(answers.wrong(), 6);
  EXPECT_EQ(answers.net_correct(), 3);
}

}  // namespace
}  // namespace dualtask
