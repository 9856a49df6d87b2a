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

FramesDue DueFrames(DeliveredFrame last, int64_t index, Extended start, Extended period,
                    int64_t longest) {
  FramesDue due{last, 0};
  if (index <= last.index) return due;
  // Up to two frames on from a frame that began earlier are always accounted for: the common case
  // needs no division.
  if (index - last.index > 2 || start < last.start) {
    const auto by_time = static_cast<int64_t>(std::llround((start - last.start) / period));
    if (index - last.index > by_time + 2) due.from.index = index - std::max<int64_t>(by_time, 1);
  }
  // A machine that cannot hand refreshes over as fast as they come would fall ever further
  // behind, and the run would last ever longer by the clock: frames further back than the longest
  // catch-up are given up, so the events never lag by more.
  if (index - due.from.index > longest) {
    const int64_t given_up = index - due.from.index - longest;
    due.given_up = static_cast<uint64_t>(given_up);
    due.from.index += given_up;
    due.from.start += static_cast<Extended>(given_up) * period;
  }
  return due;
}

bool BoundaryByDrop(uint32_t previous_line, uint32_t line) {
  return static_cast<uint64_t>(previous_line) > static_cast<uint64_t>(line) + 100;
}

bool UpdateDueAtLine(uint32_t refresh_periods, int32_t periods_left, uint32_t line,
                     uint32_t minimum_line) {
  return refresh_periods > 0 && periods_left <= 0 && line >= minimum_line;
}

Extended UpdateAccuracy(uint32_t video_frequency, uint32_t refresh_periods, Extended seconds,
                        Extended previous_seconds) {
  return static_cast<Extended>(video_frequency) * (seconds - previous_seconds) /
         static_cast<Extended>(refresh_periods);
}

}  // namespace dualtask::timing
