#pragma once

#include <cstdint>

#include "experiment/score_bar.h"

namespace dualtask {

// A run's score: a point per net correct answer less a penalty per tracking error, the bounds and
// the nominal score of the run's length, and the picture of the bar shown while scores are shown.
class Score {
 public:
  // A new run of `duration` seconds with a bar `bar_height` pixels high: the constants, and a
  // black picture of the bar's size, made here so that painting it each second allocates nothing.
  void Prepare(uint16_t duration, int32_t bar_height);
  // The points for `net_correct_answers` less the penalty for `tracking_errors`, in 32-bit
  // arithmetic that wraps as the counters' type does.
  int32_t Compute(int32_t net_correct_answers, uint32_t tracking_errors) const;
  // Paints the bar for the nominal score due so far and the score.
  void Paint(int32_t nominal_so_far, int32_t current);
  // The run's score and the nominal score due so far, as of the last completed second (both 0
  // after Prepare).
  void Track(int32_t current, int32_t nominal_so_far);
  int32_t current() const { return current_; }
  int32_t nominal_so_far() const { return nominal_so_far_; }

  uint16_t lower_bound() const { return lower_bound_; }
  uint16_t upper_bound() const { return upper_bound_; }
  uint16_t nominal() const { return nominal_; }
  uint16_t points_per_answer() const { return points_per_answer_; }
  uint16_t tracking_error_penalty() const { return tracking_error_penalty_; }
  const ScoreBitmap& bitmap() const { return bitmap_; }

 private:
  ScoreBitmap bitmap_;
  uint16_t lower_bound_ = 0;
  uint16_t upper_bound_ = 0;
  uint16_t nominal_ = 0;
  uint16_t points_per_answer_ = 0;
  uint16_t tracking_error_penalty_ = 0;
  int32_t current_ = 0;
  int32_t nominal_so_far_ = 0;
};

}  // namespace dualtask
