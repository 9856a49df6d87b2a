#include "timing/poll_decision.h"

#include <algorithm>
#include <cmath>

namespace dualtask::timing {

int64_t FramesBegunAfterMark(Extended frame_start, Extended period) {
  if (frame_start <= kSameInstantSeconds) return 0;
  // Frames began at frame_start, frame_start - period, ...: those still after the mark count.
  return static_cast<int64_t>((frame_start - kSameInstantSeconds) / period) + 1;
}

int64_t LongestCatchUp(Extended period) {
  return std::max<int64_t>(1, std::llround(kLongestCatchUpSeconds / period));
}

}  // namespace dualtask::timing
