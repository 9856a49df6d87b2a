#pragma once

#include <cstdint>

namespace dualtask {

// The memory search task's trials of a run, counted by how each was answered.
struct AnswerCounts {
  int32_t trials_done = 0;
  // Trials not answered right: misses, false alarms, wrong rejections and unclassified ones.
  int32_t memory_errors = 0;
  int32_t correct_rejection = 0;
  int32_t incorrect = 0;  // a member of the set rejected
  int32_t hit = 0;
  int32_t false_alarm = 0;
  int32_t missing = 0;
  int32_t unclassified = 0;

  int32_t right() const { return hit + correct_rejection; }
  int32_t wrong() const { return incorrect + missing + false_alarm; }
  // The score's measure of the answers.
  int32_t net_correct() const { return right() - wrong(); }
};

}  // namespace dualtask
