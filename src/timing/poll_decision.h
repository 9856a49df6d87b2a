#pragma once

// The polling loop's decisions, apart from the thread that reads the display and the hand-off
// that runs the handlers: given what the loop knows and one reading (its frame number, the frame's
// start and length, the line), which refreshes and which update are due. Pure functions of their
// arguments, so that each rule can be shown by a table. Those asked at every reading are inline: a
// call would pass their long doubles through memory.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/extended.h"

namespace dualtask::timing {

// A frame that began this close to the start mark began with the run, not after it.
inline constexpr Extended kSameInstantSeconds = 1e-6L;
// The most a catch-up delivers: refreshes further back are given up.
inline constexpr Extended kLongestCatchUpSeconds = 0.5L;

// How many frames began after the start mark, at the run's first reading, in a frame that began
// `frame_start` seconds after the mark (negative: before it). The frame the mark fell in is not
// the run's, nor one that began with the mark.
int64_t FramesBegunAfterMark(Extended frame_start, Extended period);

// The most frames one catch-up delivers, for frames of `period` seconds (at least one).
int64_t LongestCatchUp(Extended period);

// The latest frame whose refresh was delivered, and its start (run clock).
struct DeliveredFrame {
  int64_t index = 0;
  Extended start = 0;
};

// What a reading in frame `index`, which began at `start`, makes due after `last`: the refreshes
// of frames last.index + 1 to `index` (the last one at the reading, the others caught up at their
// own starts, start - (index - k) * period). Before that, `last` is moved on where the frame
// numbers run ahead of the time that passed (a fault of the back end: only the frames the time
// accounts for are delivered) and where they lie further back than `longest` frames (given up,
// counted as missed).
struct FramesDue {
  DeliveredFrame from;    // deliver every frame after this one, up to the reading's
  uint64_t given_up = 0;  // frames passed over
};
inline FramesDue DueFrames(DeliveredFrame last, int64_t index, Extended start, Extended period,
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

// Without frame numbers a refresh boundary shows only as the beam's drop: a reading more than
// 100 lines above the one before it.
inline bool BoundaryByDrop(uint32_t previous_line, uint32_t line) {
  return static_cast<uint64_t>(previous_line) > static_cast<uint64_t>(line) + 100;
}

// Whether a reading at `line` delivers the update: one is due (`periods_left` has run out) and the
// beam has reached the update line.
inline bool UpdateDueAtLine(uint32_t refresh_periods, int32_t periods_left, uint32_t line,
                            uint32_t minimum_line) {
  return refresh_periods > 0 && periods_left <= 0 && line >= minimum_line;
}

// An update's accuracy: the time since the previous update in units of `refresh_periods` frames
// (1 when the updates came exactly every `refresh_periods` refreshes).
inline Extended UpdateAccuracy(uint32_t video_frequency, uint32_t refresh_periods, Extended seconds,
                               Extended previous_seconds) {
  return static_cast<Extended>(video_frequency) * (seconds - previous_seconds) /
         static_cast<Extended>(refresh_periods);
}

}  // namespace dualtask::timing
