/*
 * Drives the log control form with simulated clicks and checks what the log window shows, what
 * reaches the disk, what the fake host is told and how often the form asks to quit. The log, its
 * file name and its window are reached through free functions and outlive a single test, so the
 * fixture clears them on both sides of every test. One QApplication, made on first need, serves
 * all the tests. The save tests read the written file back in binary, because its line ends are CR
 * LF while the window's text has plain LF.
 */
#include "recording/qt/log_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/log.h"
#include "recording/qt/log_control.h"
#include "support/fake_host.h"

namespace dualtask {
namespace {

// Later calls return at once, as Qt allows one application object per process. The offscreen
// platform is chosen only when QT_QPA_PLATFORM is empty, so the tests run without a display but
// can still be watched by setting the variable.
void EnsureApplication() {
  if (QApplication::instance() != nullptr) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // QApplication keeps referring to argc and argv after its constructor returns, so they must be
  // static rather than locals.
  static int argc = 1;
  static char name[] = "test_qt";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);  // lives to the end of the test program
}

// Counts hidden windows too, so a second window that was made but not shown would still be found.
int LogWindowCount() {
  int count = 0;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (qobject_cast<TfrmLog*>(widget) != nullptr) ++count;
  }
  return count;
}

// Made before the fixture's members, so the window below has its application.
struct WithApplication {
  WithApplication() { EnsureApplication(); }
};

class LogWindows : public WithApplication, public ::testing::Test {
 protected:
  // The body runs once host_ and form_ exist: it drops whatever an earlier test left, then points
  // the log at this test's host.
  LogWindows() {
    DestroyLogWindow();
    ResetLogForTesting();
    SetLogHost(&host_);
    // Counting in place of quitting keeps the test program alive and shows whether a click asked
    // to quit once, twice or not at all.
    form_.quit = [this] { ++quits_; };
  }
  // Runs before the members are destroyed, so the log lets go of host_ while it still exists.
  ~LogWindows() override {
    DestroyLogWindow();
    SetLogHost(nullptr);
    ResetLogForTesting();
  }

  // Works on a form that was not shown, which is how several tests below use it.
  void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  // The memo's text; the memo keeps lines, not the log's CR LF line ends.
  std::string Shown() const { return LogWindow()->txtLog->toPlainText().toStdString(); }

  test::FakeHost host_;
  TForm4 form_;
  int quits_ = 0;
};

TEST_F(LogWindows, LogWindowDesign) {
  ShowLogWindow();
  TfrmLog* window = LogWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle(), "Log");
  EXPECT_EQ(window->size(), QSize(754, 213));
  EXPECT_TRUE(window->txtLog->isReadOnly());
  EXPECT_EQ(window->txtLog->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  // Only the Tab bit is tested; focus by mouse click may remain.
  EXPECT_FALSE(window->txtLog->focusPolicy() & Qt::TabFocus);
  window->resize(500, 300);
  QApplication::processEvents();
  // The memo must follow the window's size: after the resize both rectangles are 500 by 300 at the
  // origin.
  EXPECT_EQ(window->txtLog->geometry(), window->rect());
}

TEST_F(LogWindows, LogControlDesign) {
  EXPECT_EQ(form_.windowTitle(), "Log control");
  EXPECT_FALSE(form_.isVisible());  // hidden until the end of the real run
  EXPECT_EQ(form_.btnShowLog->text(), "Show log");
  EXPECT_EQ(form_.btnSaveLog->text(), "Save log");
  EXPECT_EQ(form_.btnUpdateLog->text(), "Update log");
  EXPECT_EQ(form_.btnClearLog->text(), "Clear log");
  EXPECT_EQ(form_.btnExit->text(), "Exit");
  form_.show();
  QApplication::processEvents();
  EXPECT_EQ(form_.minimumSize(), form_.maximumSize());  // a fixed border
}

// Update refreshes an existing window but must not create one.
TEST_F(LogWindows, UpdateWithoutAWindowDoesNothing) {
  AddLogLine("one");
  Click(form_.btnUpdateLog);
  EXPECT_EQ(LogWindow(), nullptr);
  EXPECT_EQ(LogWindowCount(), 0);
}

TEST_F(LogWindows, ShowTwiceMakesOneWindow) {
  Click(form_.btnShowLog);
  TfrmLog* first = LogWindow();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->isVisible());
  // Hidden, not destroyed: the second click has to bring back this same object, which the pointer
  // comparison and the count of 1 confirm.
  first->hide();
  Click(form_.btnShowLog);
  EXPECT_EQ(LogWindow(), first);
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(LogWindowCount(), 1);
}

// The window holds a copy taken by Show or Update. Adding a line or clearing the log leaves that
// copy as it was until the next of those clicks.
TEST_F(LogWindows, WindowShowsASnapshot) {
  AddLogLine("first");
  Click(form_.btnShowLog);
  EXPECT_EQ(Shown(), "first\n");
  AddLogLine("second");
  EXPECT_EQ(Shown(), "first\n");
  Click(form_.btnUpdateLog);
  EXPECT_EQ(Shown(), "first\nsecond\n");
  Click(form_.btnClearLog);
  EXPECT_EQ(LogLineCount(), 0u);
  EXPECT_EQ(Shown(), "first\nsecond\n");
  Click(form_.btnShowLog);
  EXPECT_EQ(Shown(), "");
}

TEST_F(LogWindows, SaveWritesTheLogFile) {
  const std::string path =
      (std::filesystem::temp_directory_path() / "log-control-test-DualTaskLog.txt").string();
  // A file left by an earlier run could otherwise pass for the result of this save.
  std::filesystem::remove(path);
  SetLogFileName(path);
  AddLogLine("Maximum deviation: 290.");
  Click(form_.btnSaveLog);
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "Maximum deviation: 290.\r\n");
  std::filesystem::remove(path);
  // The operator is told where it went.
  ASSERT_EQ(host_.messages.size(), 1u);
  EXPECT_EQ(host_.messages[0].caption, "Saving the log");
  EXPECT_EQ(host_.messages[0].text, "The log is saved to " + path + ".");

  host_.messages.clear();
  // The folder does not exist, so the save cannot succeed; the operator must still get one
  // message, without the words of success.
  SetLogFileName("/nonexistent-folder/log.txt");
  Click(form_.btnSaveLog);
  ASSERT_EQ(host_.messages.size(), 1u);
  EXPECT_EQ(host_.messages[0].caption, "Saving the log");
  EXPECT_EQ(host_.messages[0].text.find("The log is saved"), std::string::npos);
}

// No line is logged here, so Exit has nothing to save and goes straight to quitting.
TEST_F(LogWindows, ExitAndClosingEndTheProgram) {
  form_.show();
  Click(form_.btnExit);
  EXPECT_EQ(quits_, 1);
  EXPECT_FALSE(form_.isVisible());
  form_.show();
  // The count goes from 1 to 2, so closing the form asks to quit exactly once, as the button does.
  form_.close();
  EXPECT_EQ(quits_, 2);
}

// "Exit" after a run keeps its log: a log never saved goes to its usual name first, and the
// operator is told; a saved, empty or nameless log is left alone.
TEST_F(LogWindows, ExitSavesALogThatWasNeverSaved) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / "log-control-exit-test";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "7DualTaskLog.txt").string();
  struct Case {
    const char* what;
    bool name_set;
    int lines;
    bool saved_before;
    bool written_at_exit;
  };
  // Exit writes only when there is a file name, at least one line and no earlier save. The first
  // row meets all three; each other row breaks just one.
  const Case cases[] = {
      {"never saved", true, 2, false, true},
      {"saved with Save log", true, 2, true, false},
      {"cleared", true, 0, false, false},
      {"no run ended (no file name)", false, 2, false, false},
  };
  for (const Case& c : cases) {
    // The rows share one fixture, so the log, messages, file and count are reset by hand for each.
    ResetLogForTesting();
    host_.messages.clear();
    std::filesystem::remove(path);
    quits_ = 0;
    if (c.name_set) SetLogFileName(path);
    for (int i = 0; i < c.lines; ++i) AddLogLine("Timing: line " + std::to_string(i));
    if (c.saved_before) {
      Click(form_.btnSaveLog);
      // Drops the message of this first save, so that the check for no messages below concerns
      // Exit alone.
      host_.messages.clear();
      std::filesystem::remove(path);  // so that a second save would show
    }
    form_.show();
    Click(form_.btnExit);
    EXPECT_EQ(quits_, 1) << c.what;
    EXPECT_EQ(std::filesystem::exists(path), c.written_at_exit) << c.what;
    if (c.written_at_exit) {
      std::ifstream in(path, std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
                "Timing: line 0\r\nTiming: line 1\r\n");
      ASSERT_EQ(host_.messages.size(), 1u) << c.what;
      EXPECT_NE(host_.messages[0].text.find(path), std::string::npos) << host_.messages[0].text;
    } else {
      EXPECT_TRUE(host_.messages.empty()) << c.what;
    }
  }
  std::filesystem::remove_all(folder);
}

// A failed save holds back the first Exit and tells the operator. The second Exit quits although
// the log is still unsaved, so a folder that cannot be written does not keep the program open for
// good.
TEST_F(LogWindows, ExitWhoseSaveFailsStaysOpenOnceThenEnds) {
  SetLogFileName("/nonexistent-folder/7DualTaskLog.txt");
  AddLogLine("Timing: 100 refreshes seen");
  form_.show();
  Click(form_.btnExit);
  EXPECT_EQ(quits_, 0);
  ASSERT_EQ(host_.messages.size(), 1u);
  EXPECT_EQ(host_.messages[0].caption, "Saving the log");
  Click(form_.btnExit);
  EXPECT_EQ(quits_, 1);
}

}  // namespace
}  // namespace dualtask
