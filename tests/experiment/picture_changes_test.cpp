/*
 * Compares pairs of task views and checks which change bits come out. Each view goes through
 * PartsOf together with a number for the score bar, and ChangesBetween turns the two results into
 * a mask. The first test makes one edit per row to a default view, the second walks through
 * hiding, replacing and unseen edits.
 */
#include "experiment/picture_changes.h"

#include <gtest/gtest.h>

#include <functional>

namespace dualtask {
namespace {

TEST(PictureChanges, EachPartOfThePictureIsNamedForWhatItDid) {
  struct Case {
    const char* what;
    std::function<void(TaskView&)> change;
    uint16_t changes;
  };
  const Case cases[] = {
      {"nothing: the same picture again", [](TaskView&) {}, kFrameAgain},
      {"a probe appears", [](TaskView& v) { v.digit.visible = true; }, kFrameProbeOn},
      {"a cursor step with it",
       [](TaskView& v) {
         v.digit.visible = true;
         v.cursor.left += 3;
       },
       kFrameProbeOn | kFrameCursor},
      {"the feedback word",
       [](TaskView& v) {
         v.feedback.visible = true;
         // Word and visibility change together here, yet one bit is expected for both.
         v.feedback.caption = "FOUT";
       },
       kFrameFeedbackOn},
      {"the banner", [](TaskView& v) { v.exercise_banner.visible = true; }, kFrameBanner},
      {"the boundaries", [](TaskView& v) { v.left_boundary.left -= 10; }, kFrameLayout},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both views are made afresh for each row, so they differ only by that row's edit; the masks
    // must be equal, so a surplus bit fails too.
    TaskView before;
    TaskView after;
    c.change(after);
    EXPECT_EQ(ChangesBetween(PartsOf(before, 0), PartsOf(after, 0)), c.changes);
  }
}

TEST(PictureChanges, GoingAwayAndBeingReplacedAreToldApart) {
  TaskView shown;
  shown.digit.visible = true;
  shown.digit.caption = "4";
  shown.feedback.visible = true;
  // The copy keeps the caption "4", so only visibility differs from the shown view.
  TaskView hidden = shown;
  hidden.digit.visible = false;
  hidden.feedback.visible = false;
  EXPECT_EQ(ChangesBetween(PartsOf(shown, 0), PartsOf(hidden, 0)),
            kFrameProbeOff | kFrameFeedbackOff);
  // Another digit in the place of one shown is a new probe; a hidden digit's caption is unseen.
  TaskView other = shown;
  other.digit.caption = "7";
  EXPECT_EQ(ChangesBetween(PartsOf(shown, 0), PartsOf(other, 0)), kFrameProbeOn);
  TaskView hidden_other = hidden;
  hidden_other.digit.caption = "7";
  EXPECT_EQ(ChangesBetween(PartsOf(hidden, 0), PartsOf(hidden_other, 0)), kFrameAgain);
  // The score bar's pixels count while it is shown.
  TaskView bar;
  bar.score_bar.visible = true;
  // The same view stands on both sides; 11 against 12 alone must raise the bit.
  EXPECT_EQ(ChangesBetween(PartsOf(bar, 11), PartsOf(bar, 12)), kFrameScoreBar);
  EXPECT_EQ(FrameChangeNames(kFrameProbeOff | kFrameFeedbackOff), "probe_off,feedback_off");
}

}  // namespace
}  // namespace dualtask
