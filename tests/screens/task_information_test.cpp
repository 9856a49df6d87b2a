/*
 * Builds the modal screen that shows an instruction text, four digits and an Ok button for a given
 * screen size, then reads its widgets back. Geometry is compared in exact pixels, so the expected
 * numbers restate the layout rules. ShowModal blocks until the screen ends, so the closing tests
 * queue their actions as zero-length timers beforehand and let the modal loop run them.
 */
#include "screens/task_information.h"

#include <gtest/gtest.h>

#include <QTimer>

#include "core/information_texts.h"
#include "qt/qt_test_application.h"

namespace dualtask::screens {
namespace {

class TaskInformationTest : public ::testing::Test {
 protected:
  void SetUp() override { test::EnsureQtApplication(); }
};

TEST_F(TaskInformationTest, DigitsStandInARowAboveTheCentredText) {
  TForm7 form(ScreenSize{1024, 768});
  EXPECT_EQ(form.windowTitle(), "Task information");
  // The panel is centred with halves dropped: (1024 - 601) / 2 gives 211 and (768 - 180) / 2 gives
  // 294. The button is centred within it, (601 - 75) / 2 = 263, and starts 10 pixels below it.
  EXPECT_EQ(form.TextLabel()->geometry(), QRect(211, 294, 601, 180));
  EXPECT_EQ(form.OkButton()->geometry(), QRect(211 + 263, 294 + 190, 75, 25));
  const int lefts[] = {413, 463, 513, 563};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(form.Digit(i)->geometry(), QRect(lefts[i], 294 - 97 - 10, 48, 97));
    EXPECT_EQ(form.Digit(i)->text(), "0");
  }
}

TEST_F(TaskInformationTest, LongTextGrowsThePanelDownwardsAndTheButtonFollows) {
  for (const std::string_view text : {kExerciseInformationText, kRealRunInformationText}) {
    TForm7 form(ScreenSize{1024, 768});
    form.ShowInstructionText(std::string(text));
    const QRect label = form.TextLabel()->geometry();
    EXPECT_EQ(label.topLeft(), QPoint(211, 294));
    EXPECT_EQ(label.width(), 601);
    EXPECT_GE(label.height(), 180);
    EXPECT_LE(form.TextLabel()->heightForWidth(601), label.height()) << "text cut off: " << text;
    // QRect::bottom() is top + height - 1, so the extra 1 reaches the first row below the label
    // before the gap of 10.
    EXPECT_EQ(form.OkButton()->y(), label.bottom() + 1 + 10);
    EXPECT_LE(form.OkButton()->geometry().bottom(), 767);
  }
}

TEST_F(TaskInformationTest, ShowsTheTextAndTheMemorySetInOrder) {
  TForm7 form(ScreenSize{1280, 1024});
  form.ShowInstructionText("Onthoud deze cijfers.");
  form.ShowMemorySet({7, 2, 9, 4});
  EXPECT_EQ(form.TextLabel()->text(), "Onthoud deze cijfers.");
  EXPECT_EQ(form.Digit(0)->text(), "7");
  EXPECT_EQ(form.Digit(1)->text(), "2");
  EXPECT_EQ(form.Digit(2)->text(), "9");
  EXPECT_EQ(form.Digit(3)->text(), "4");
  // The 2-pixel gap between the middle digits lies at the screen's centre, 1280 / 2 = 640.
  EXPECT_EQ(form.Digit(1)->x(), 640 - 48 - 1);
  EXPECT_EQ(form.Digit(2)->x(), 641);
}

TEST_F(TaskInformationTest, OkEmptiesTheScreenBeforeItCloses) {
  TForm7 form(ScreenSize{1024, 768});
  form.SetCloseDelay(std::chrono::milliseconds(30));
  form.ShowInstructionText("Klaar?");
  form.ShowMemorySet({1, 2, 3, 4});
  bool up_while_waiting = false;
  bool items_hidden_while_waiting = false;
  QTimer::singleShot(0, &form, [&] {
    // Queued before the click, so it runs inside the wait that follows it.
    QTimer::singleShot(0, &form, [&] {
      up_while_waiting = form.isVisible();
      items_hidden_while_waiting = !form.TextLabel()->isVisible() &&
                                   !form.OkButton()->isVisible() && !form.Digit(0)->isVisible() &&
                                   !form.Digit(3)->isVisible();
    });
    form.OkButton()->click();
  });
  EXPECT_EQ(form.ShowModal(), QDialog::Accepted);
  EXPECT_TRUE(up_while_waiting);
  EXPECT_TRUE(items_hidden_while_waiting);
  EXPECT_FALSE(form.isVisible());
}

TEST_F(TaskInformationTest, EscapeDoesNotEndTheScreen) {
  TForm7 form(ScreenSize{1024, 768});
  form.SetCloseDelay(std::chrono::milliseconds(0));
  QTimer::singleShot(0, &form, [&] {
    form.reject();
    EXPECT_TRUE(form.isVisible());
    // Without this click the modal loop would keep running, since reject() leaves the screen up.
    form.OkButton()->click();
  });
  EXPECT_EQ(form.ShowModal(), QDialog::Accepted);
}

}  // namespace
}  // namespace dualtask::screens
