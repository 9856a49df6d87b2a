/*
 * Keeps a run's score state: Prepare must come first, since Compute gives 0 while the weights are
 * still 0, and Track and Paint take the score from the caller instead of computing it.
 */
#include "experiment/score.h"

#include <cstddef>

namespace dualtask {

void Score::Prepare(uint16_t duration, int32_t bar_height) {
  current_ = 0;
  nominal_so_far_ = 0;
  tracking_error_penalty_ = 2;
  points_per_answer_ = 1;
  // A run of 120 seconds gets bounds 52 and 100, nominal 76 and a bar 50 pixels wide.
  const ScoreBounds bounds = ScoreBoundsFor(duration);
  upper_bound_ = bounds.upper;
  lower_bound_ = bounds.lower;
  nominal_ = bounds.nominal;
  bitmap_.width = bounds.bar_width;
  bitmap_.height = bar_height;
  bitmap_.pixels.assign(static_cast<std::size_t>(bitmap_.width) * bitmap_.height, kScoreBlack);
}

int32_t Score::Compute(int32_t net_correct_answers, uint32_t tracking_errors) const {
  // Unsigned, so a negative net count wraps without signed overflow: -3 answers and 1 error give
  // 4294967293 - 2, which converts back to -5.
  const uint32_t points =
      static_cast<uint32_t>(points_per_answer_) * static_cast<uint32_t>(net_correct_answers);
  const uint32_t penalty = static_cast<uint32_t>(tracking_error_penalty_) * tracking_errors;
  return static_cast<int32_t>(points - penalty);
}

void Score::Paint(int32_t nominal_so_far, int32_t current) {
  PaintScoreBar(bitmap_, nominal_, nominal_so_far, current);
}

void Score::Track(int32_t current, int32_t nominal_so_far) {
  current_ = current;
  nominal_so_far_ = nominal_so_far;
}

}  // namespace dualtask
