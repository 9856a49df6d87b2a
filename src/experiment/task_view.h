#pragma once

#include <cstdint>
#include <string>

#include "experiment/score_bar.h"

namespace dualtask {

// A shape or text of the task's picture: position and size in client pixels, visibility and
// caption.
struct Control {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool visible = true;
  std::string caption;
};

// What the participant sees of a run, as plain data: the session moves and shows these, the window
// (experiment/qt) or the headless host only draws them. The values are the design's, before the
// task is centred in the window.
struct TaskView {
  Control exercise_banner{15, 0, 349, 40, false, "OPWARMSESSIE"};
  // Short bars above and below the cursor's centre line, marking where the cursor belongs.
  Control top_mark{442, 118, 9, 59, true, ""};
  Control bottom_mark{442, 273, 9, 59, true, ""};
  Control right_boundary{732, 176, 9, 98, true, ""};
  Control cursor{442, 176, 9, 98, true, ""};
  Control left_boundary{152, 176, 9, 98, true, ""};
  Control digit{424, 16, 48, 97, false, "0"};
  // The feedback on an answer, where the digit was.
  Control feedback{316, 33, 265, 60, false, "0"};
  Control score_bar{384, 408, 169, 16, false, ""};
  Control info{48, 437, 0, 0, false, "lblInfo"};
  // The score bar's picture, drawn at score_bar; set by the session to its score's own.
  const ScoreBitmap* score_bitmap = nullptr;
};

}  // namespace dualtask
