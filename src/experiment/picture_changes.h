#pragma once

// What one picture of the task changes of the picture before it, for the frames table: the
// probe, the cursor, the feedback, the banner, the score bar, the boundaries. A picture's parts
// are kept as small fingerprints, so comparing two never allocates.

#include <cstdint>

#include "experiment/task_view.h"
#include "recording/frame_rows.h"

namespace dualtask {

struct PictureParts {
  bool digit_visible = false;
  uint64_t digit = 0;
  uint64_t cursor = 0;
  bool feedback_visible = false;
  uint64_t feedback = 0;
  uint64_t banner = 0;
  uint64_t score_bar = 0;  // the bar's place and pixels; 0 while hidden
  uint64_t layout = 0;
};

// `score_bar`: a fingerprint of the bar's pixels while it is shown, else 0.
PictureParts PartsOf(const TaskView& view, uint64_t score_bar);
// FrameChange bits; kFrameAgain when nothing differs.
uint16_t ChangesBetween(const PictureParts& before, const PictureParts& after);

}  // namespace dualtask
