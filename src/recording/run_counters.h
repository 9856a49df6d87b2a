#pragma once

// The run's counters, as the session keeps them, the journal stores them after every event and
// the result files print them. The journal stores RunCounters as it lies in memory (its header
// names the size): a new counter goes at the end of RunCounters, and the order of the fields
// stays, or journals of earlier builds no longer read back.

#include <cstdint>

#include "core/extended.h"

namespace dualtask {

// The memory search task's trials of a run, counted by how each was answered.
struct AnswerCounts {
  int32_t trials_done = 0;
  // Trials not answered right: misses, false alarms, wrong rejections and unclassified ones.
  int32_t memory_errors = 0;
  int32_t hit_count = 0;
  int32_t false_alarm_count = 0;
  int32_t correct_rejection_count = 0;
  int32_t incorrect_count = 0;  // a member of the set rejected
  int32_t missing_count = 0;
  int32_t unclassified_count = 0;

  int32_t right() const { return hit_count + correct_rejection_count; }
  int32_t wrong() const { return incorrect_count + missing_count + false_alarm_count; }
  // The score's measure of the answers.
  int32_t net_correct() const { return right() - wrong(); }
};

// The answers, the score they and the tracking errors make, and the tracking errors with the sums
// of the intervals between them.
struct RunCounters : AnswerCounts {
  int32_t final_score = 0;
  uint32_t tracking_errors = 0;
  Extended inter_error_sum = 0;
  Extended inter_error_square_sum = 0;
};

}  // namespace dualtask
