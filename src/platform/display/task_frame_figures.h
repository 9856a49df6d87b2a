#pragma once

// The timing check's figures of the task's own frames, from the rows a run's frames table is made
// of: every frame counted once in all and once by its kind. A frame that shows a new probe digit is
// a probe onset (whatever else it changed); one that moves the cursor, and shows no new probe, is
// a cursor step; every other frame (the first picture, a feedback word, the probe going, the score
// bar, the same picture again) is of the rest.

#include <cstdint>
#include <vector>

#include "core/frame_presenter.h"
#include "recording/frame_rows.h"
#include "timing/timing_check_report.h"

namespace dualtask::display {

enum class TaskFrameKind { kProbeOnset, kCursorStep, kOther };
TaskFrameKind KindOfFrame(uint16_t changes);

// A row's frame as the presenters count it.
PresentedFrame PresentedFrameOf(const FrameRow& row);

// The frames handed over at or after `since_ns` (CLOCK_MONOTONIC): what came back of them, by kind
// too. Frames handed over but never answered are the caller's to count (`unanswered`).
timing::PresentedCheckFigures TaskFrameFiguresOf(const std::vector<FrameRow>& rows,
                                                 uint64_t since_ns);

}  // namespace dualtask::display
