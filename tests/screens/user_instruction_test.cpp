/*
 * Runs the instruction screen against a temporary picture folder, an in-memory parameter store and
 * a fake host that collects error messages. Placement must be in the store before a screen is
 * built, because its geometry is settled at construction, while the picture is read at each
 * showing. A click on Ok goes through the handover callbacks, which log to a shared list so that
 * tests can compare their order.
 */
#include "screens/user_instruction.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <memory>
#include <stdexcept>

#include "params/memory_store_backend.h"
#include "params/parameter_store.h"
#include "qt/qt_test_application.h"
#include "support/fake_host.h"

namespace dualtask::screens {
namespace {

namespace keys = params::keys;

class UserInstructionTest : public ::testing::Test {
 protected:
  // Each test gets a new backend, installed before the store is opened, so values written by one
  // test don't reach the next. A failed assertion here keeps the test body from running.
  void SetUp() override {
    test::EnsureQtApplication();
    params::SetStoreBackend(std::make_shared<params::MemoryStoreBackend>());
    params::OpenParameterStore("QAV");
    ASSERT_TRUE(folder_.isValid());
  }

  void WritePicture(const char* name, int width, int height) {
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(Qt::darkBlue);
    ASSERT_TRUE(picture.save(folder_.filePath(name), "BMP"));
  }

  // Clears the maximized flag as well, because a maximized screen ignores the stored position.
  // Width and height are stored as 16 bits, so 65535 is the largest size that arrives unchanged.
  void PlaceWindow(int left, int top, int width, int height) {
    params::Write(keys::kWindowShowMaximized, false);
    params::Write(keys::kWindowLeft, left);
    params::Write(keys::kWindowTop, top);
    params::Write(keys::kWindowWidth, static_cast<uint16_t>(width));
    params::Write(keys::kWindowHeight, static_cast<uint16_t>(height));
  }

  // The callbacks capture the fixture and the screen is handed a pointer to host_, so the screen
  // must not outlive the test. prepare_fails_ is read when the callback runs, and the call is
  // logged before the throw, so a failing step still appears in calls_.
  std::unique_ptr<TfrmUserInstruction> MakeScreen() {
    UserInstructionHandover handover;
    handover.apply_parameters = [this] { calls_.push_back("ApplyParameters"); };
    handover.set_show_scores = [this](bool flag) {
      calls_.push_back(flag ? "SetShowScores(true)" : "SetShowScores(false)");
    };
    handover.prepare_next_run = [this] {
      calls_.push_back("PrepareNextRun");
      if (prepare_fails_) throw std::runtime_error("No refresh rate");
    };
    return std::make_unique<TfrmUserInstruction>(&host_, folder_.path().toStdString() + "/",
                                                 std::move(handover));
  }

  QTemporaryDir folder_;
  test::FakeHost host_;
  std::vector<std::string> calls_;
  bool prepare_fails_ = false;
};

TEST_F(UserInstructionTest, CoversTheStoredRectangleWithPictureAndButtonCentred) {
  PlaceWindow(100, 50, 800, 600);
  WritePicture(TfrmUserInstruction::kPicture, 400, 300);
  auto screen = MakeScreen();
  screen->Show();
  EXPECT_EQ(screen->geometry(), QRect(100, 50, 800, 600));
  EXPECT_EQ(screen->windowTitle(), "Instruction");
  EXPECT_TRUE(screen->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(screen->palette().color(QPalette::Window), QColor(224, 224, 224));
  // Picture and button are centred as one block: 600 - 300 - 29 - 20 leaves 251, halved to 125,
  // which puts the button at 125 + 300 + 10 = 435.
  EXPECT_EQ(screen->Image1()->geometry(), QRect(200, (600 - 300 - 29 - 20) / 2, 400, 300));
  EXPECT_EQ(screen->OkButton()->geometry(), QRect(363, 125 + 300 + 10, 74, 29));
  EXPECT_TRUE(host_.errors.empty());
}

TEST_F(UserInstructionTest, AStoredPlacementOffTheScreenIsFittedToIt) {
  const struct {
    int left, top, width, height;
    QRect shown;
  } cases[] = {
      {0, 0, 0, 0, QRect(0, 0, 400, 400)},
      {2147483000, 2147483000, 640, 480, QRect(384, 288, 640, 480)},
      {0, 0, 65535, 65535, QRect(0, 0, 1024, 768)},
  };
  // Zero sizes are raised to 400 x 400 and oversized ones cut to the screen. A far-off corner is
  // pulled back until the window just fits: 1024 - 640 = 384 and 768 - 480 = 288.
  for (const auto& c : cases) {
    PlaceWindow(c.left, c.top, c.width, c.height);
    auto screen = MakeScreen();
    EXPECT_EQ(screen->geometry(), c.shown) << c.left << " " << c.width;
  }
}

TEST_F(UserInstructionTest, MaximizedCoversTheScreen) {
  host_.screen = {1280, 1024};
  // The maximized flag is left unwritten, so this relies on its default; the stored left edge must
  // have no effect.
  params::Write(keys::kWindowLeft, 100);
  auto screen = MakeScreen();
  EXPECT_EQ(screen->geometry(), QRect(0, 0, 1280, 1024));
}

TEST_F(UserInstructionTest, PicturesLargerThanTheWindowStartAtItsEdge) {
  struct Case {
    int picture_width, picture_height;
    QPoint picture, button;
  };
  // Window 1024 x 768; the button (74 x 29) stays 10 pixels above the bottom edge.
  const std::vector<Case> cases = {
      {700, 900, QPoint(162, 0), QPoint(475, 768 - 29 - 10)},
      {1200, 300, QPoint(0, (768 - 300 - 49) / 2), QPoint(475, 209 + 310)},
      {900, 600, QPoint(62, 59), QPoint(475, 669)},
  };
  PlaceWindow(0, 0, 1024, 768);
  // For 700 x 900 the centred top would be negative, (768 - 900 - 49) / 2, so it becomes 0, and
  // the button is held at 729 instead of 910. For 900 x 600 everything fits: top 59, button at 59
  // + 600 + 10 = 669.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.picture_width << "x" << c.picture_height);
    WritePicture(TfrmUserInstruction::kPicture, c.picture_width, c.picture_height);
    auto screen = MakeScreen();
    screen->Show();
    EXPECT_EQ(screen->Image1()->pos(), c.picture);
    EXPECT_EQ(screen->Image1()->size(), QSize(c.picture_width, c.picture_height));
    EXPECT_EQ(screen->OkButton()->pos(), c.button);
  }
}

TEST_F(UserInstructionTest, ShowScoresChoosesThePictureOnEveryShowing) {
  PlaceWindow(0, 0, 1024, 768);
  WritePicture(TfrmUserInstruction::kPicture, 300, 200);
  WritePicture(TfrmUserInstruction::kDeadlinePicture, 500, 400);
  auto screen = MakeScreen();
  screen->SetShowScores(true);
  screen->Show();
  EXPECT_EQ(screen->Image1()->size(), QSize(500, 400));
  screen->hide();
  screen->SetShowScores(false);
  screen->Show();
  EXPECT_EQ(screen->Image1()->size(), QSize(300, 200));
}

TEST_F(UserInstructionTest, MissingOrBrokenPictureIsReportedAndOkStillWorks) {
  PlaceWindow(0, 0, 1024, 768);
  WritePicture(TfrmUserInstruction::kPicture, 300, 200);
  auto screen = MakeScreen();
  screen->Show();
  const QPoint picture = screen->Image1()->pos();
  const QPoint button = screen->OkButton()->pos();
  screen->hide();

  // A broken file, then none at all: each is named in an error box, and nothing moves.
  QFile broken(folder_.filePath(TfrmUserInstruction::kPicture));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
  broken.write("BM not really a bitmap");
  broken.close();
  screen->Show();
  // Removing the file while the screen is up adds no message; the error comes with the next
  // showing, which makes two in all.
  ASSERT_TRUE(QFile::remove(folder_.filePath(TfrmUserInstruction::kPicture)));
  screen->hide();
  screen->Show();

  ASSERT_EQ(host_.errors.size(), 2u);
  for (const std::string& error : host_.errors) {
    EXPECT_NE(error.find("DualTaskInstruction.bmp"), std::string::npos) << error;
  }
  // "Ok" still works: a scripted start goes on from these boxes.
  EXPECT_EQ(host_.error_kinds, std::vector<FailureKind>(2, FailureKind::kSessionGoesOn));
  EXPECT_TRUE(screen->isVisible());
  EXPECT_EQ(screen->Image1()->pos(), picture);
  EXPECT_EQ(screen->OkButton()->pos(), button);

  screen->OkButton()->click();
  EXPECT_EQ(calls_, (std::vector<std::string>{"ApplyParameters", "SetShowScores(false)",
                                              "PrepareNextRun"}));
  EXPECT_FALSE(screen->isVisible());
}

// Without any picture the screen is laid out as for an empty one: "Ok" in the middle.
TEST_F(UserInstructionTest, WithoutAPictureOkStandsInTheMiddle) {
  const struct { int width, height; } windows[] = {{1024, 768}, {800, 600}};
  for (const auto& w : windows) {
    PlaceWindow(0, 0, w.width, w.height);
    auto screen = MakeScreen();
    screen->Show();
    // An absent picture counts as height 0: in the 768 window the top is (768 - 49) / 2 = 359, so
    // the button lands at 369.
    const int picture_top = (w.height - 0 - 29 - 20) / 2;
    EXPECT_EQ(screen->OkButton()->pos(), QPoint((w.width - 74) / 2, picture_top + 10)) << w.width;
    EXPECT_EQ(screen->Image1()->size(), QSize(0, 0));
  }
  // host_ is shared by both screens, so this is one error per window.
  EXPECT_EQ(host_.errors.size(), 2u);
}

TEST_F(UserInstructionTest, OkHandsShowScoresOverAndHides) {
  auto screen = MakeScreen();
  screen->SetShowScores(true);
  screen->Show();
  screen->OkButton()->click();
  EXPECT_EQ(calls_,
            (std::vector<std::string>{"ApplyParameters", "SetShowScores(true)", "PrepareNextRun"}));
  EXPECT_FALSE(screen->isVisible());
}

TEST_F(UserInstructionTest, FailingHandoverLeavesTheScreenUp) {
  prepare_fails_ = true;
  auto screen = MakeScreen();
  screen->Show();
  // No picture was written, so showing the screen already reported an error; clearing both lists
  // leaves only what the click produces.
  host_.errors.clear();
  host_.error_kinds.clear();
  screen->OkButton()->click();
  EXPECT_EQ(host_.errors, std::vector<std::string>{"No refresh rate"});
  EXPECT_EQ(host_.error_kinds, std::vector<FailureKind>{FailureKind::kStepFailed});
  EXPECT_TRUE(screen->isVisible());
}

}  // namespace
}  // namespace dualtask::screens
