// The timing check's account of the task's frames: each frame counted in all and by what it
// brought to the screen, from rows as the participant window's presenter records them.

#include "platform/display/task_frame_figures.h"

#include <gtest/gtest.h>

namespace dualtask::display {
namespace {

using timing::FrameKindFigures;
using timing::PresentedCheckFigures;
using timing::TaskFrameFigures;

constexpr uint64_t kMs = 1'000'000;

// A frame meant for refresh `target`, shown `late` refreshes after it (or skipped), handed over
// at `handed_ms` and completed 20 ms later.
FrameRow Frame(uint16_t changes, uint64_t target, int late, uint64_t handed_ms, bool skip = false) {
  FrameRow row;
  row.changes = changes;
  row.target_msc = target;
  row.mode = skip ? FrameMode::kSkip : FrameMode::kCopy;
  row.msc = skip ? 0 : target + late;
  row.handed_over_ns = handed_ms * kMs;
  row.ust_ns = skip ? 0 : (handed_ms + 20) * kMs;
  row.refreshes_late = skip ? 0 : late;
  return row;
}

TEST(TaskFrameFigures, AFrameIsOfTheKindOfWhatItBroughtFirstAProbeThenACursorStep) {
  struct Case {
    uint16_t changes;
    TaskFrameKind kind;
  };
  const Case cases[] = {
      {kFrameProbeOn, TaskFrameKind::kProbeOnset},
      // A probe that appears in the same picture as a cursor step is that probe's onset.
      {kFrameProbeOn | kFrameCursor, TaskFrameKind::kProbeOnset},
      {kFrameCursor, TaskFrameKind::kCursorStep},
      {kFrameCursor | kFrameTestSquare, TaskFrameKind::kCursorStep},
      {kFrameCursor | kFrameFeedbackOn, TaskFrameKind::kCursorStep},
      {kFrameProbeOff | kFrameTestSquare, TaskFrameKind::kOther},
      {kFrameFeedbackOn, TaskFrameKind::kOther},
      {kFrameFirst, TaskFrameKind::kOther},
      {kFrameAgain, TaskFrameKind::kOther},
      {kFrameScoreBar, TaskFrameKind::kOther},
      {0, TaskFrameKind::kOther},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KindOfFrame(c.changes), c.kind) << FrameChangeNames(c.changes);
  }
}

TEST(TaskFrameFiguresOf, CountsEachFrameInAllAndByKindFromTheCountingsStartOn) {
  const std::vector<FrameRow> rows = {
      Frame(kFrameFirst, 100, 0, 900),  // the warm-up's: not counted
      Frame(kFrameProbeOn, 101, 0, 1000),
      Frame(kFrameCursor, 102, 1, 1010),
      Frame(kFrameCursor, 104, 1, 1040),
      Frame(kFrameCursor, 105, 0, 1055, true),  // replaced before its refresh
      Frame(kFrameCursor | kFrameFeedbackOn, 106, 2, 1070),
      Frame(kFrameProbeOff, 110, 0, 1130),
      Frame(kFrameFeedbackOff, 111, 1, 1150),
  };
  const PresentedCheckFigures f = TaskFrameFiguresOf(rows, 1000 * kMs);
  EXPECT_EQ(f.requested, 7);
  EXPECT_EQ(f.presented, 6);
  EXPECT_EQ(f.late, 4);
  EXPECT_EQ(f.most_late, 2);
  EXPECT_EQ(f.skipped, 1);
  EXPECT_DOUBLE_EQ(f.latency_median_ms, 20);
  ASSERT_TRUE(f.by_kind);
  const auto expect = [](const FrameKindFigures& k, long long presented, long long late,
                         long long most_late, long long skipped, const char* what) {
    EXPECT_EQ(k.presented, presented) << what;
    EXPECT_EQ(k.late, late) << what;
    EXPECT_EQ(k.most_late, most_late) << what;
    EXPECT_EQ(k.skipped, skipped) << what;
  };
  expect(f.by_kind->probe_onsets, 1, 0, 0, 0, "probe onsets");
  expect(f.by_kind->cursor_steps, 3, 3, 2, 1, "cursor steps");
  expect(f.by_kind->other, 2, 1, 1, 0, "other");
  // The kinds add up to the whole.
  const TaskFrameFigures& k = *f.by_kind;
  EXPECT_EQ(k.probe_onsets.presented + k.cursor_steps.presented + k.other.presented, f.presented);
  EXPECT_EQ(k.probe_onsets.late + k.cursor_steps.late + k.other.late, f.late);
}

TEST(TaskFrameFiguresOf, NoFramesGiveZeroFiguresThatStillSayTheyAreTheTasks) {
  const PresentedCheckFigures f = TaskFrameFiguresOf({Frame(kFrameCursor, 5, 1, 10)}, 11 * kMs);
  EXPECT_EQ(f.requested, 0);
  EXPECT_EQ(f.presented, 0);
  EXPECT_EQ(f.latency_max_ms, 0);
  ASSERT_TRUE(f.by_kind);
  EXPECT_EQ(f.by_kind->cursor_steps.presented, 0);
}

}  // namespace
}  // namespace dualtask::display
