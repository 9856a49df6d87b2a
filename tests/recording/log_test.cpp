/*
 * Exercises the in-memory log: lines and errors added to it, its text and counts, the warning
 * about many errors, and saving to disk. The log is state shared by the whole process, so the
 * fixture resets it before and after each test. Messages go to a fake host, whose record the tests
 * read to see what was reported and how often.
 */
#include "core/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "recording/log_file.h"
#include "support/fake_host.h"

namespace dualtask {
namespace {

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLogForTesting();
    SetLogHost(&host);
  }
  // Detaching the host comes before the member is destroyed, so the log is not left holding a
  // pointer to a dead object.
  void TearDown() override {
    SetLogHost(nullptr);
    ResetLogForTesting();
  }
  test::FakeHost host;
};

TEST_F(LogTest, TextEndsEveryLineWithCrLf) {
  EXPECT_EQ(LogText(), "");
  AddLogLine("a");
  EXPECT_EQ(LogText(), "a\r\n");
  AddLogLine("");
  AddLogLine("b c");
  EXPECT_EQ(LogText(), "a\r\n\r\nb c\r\n");
  EXPECT_EQ(LogLineCount(), 3u);
  ClearLog();
  EXPECT_EQ(LogText(), "");
  EXPECT_EQ(LogLineCount(), 0u);
}

TEST_F(LogTest, ErrorRegisterWarnsFromTheHundredthErrorOn) {
  // Ninety-nine errors pass silently. The 100th and the 101st raise one message each, and both
  // texts say 100, since that number is the threshold and not the running count.
  for (int i = 1; i <= 99; ++i) RegisterError("Periods left negative!");
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(LogLineCount(), 99u);
  RegisterError("Erroneous video event count 3 on update #7");
  RegisterError("Periods left negative!");
  ASSERT_EQ(host.messages.size(), 2u);
  for (const auto& m : host.messages) {
    EXPECT_EQ(m.text, "Already 100 errors registered.");
    EXPECT_EQ(m.caption, "Errors");
    EXPECT_EQ(m.buttons, MessageButtons::Ok);
  }
  EXPECT_EQ(ErrorCount(), 101);
  EXPECT_EQ(LogLineCount(), 101u);
}

TEST_F(LogTest, ClearingTheLogKeepsTheErrorCount) {
  RegisterError("x");
  ClearLog();
  // Only this line is in the text afterwards, while the count has gone from 1 to 2.
  RegisterError("y");
  EXPECT_EQ(ErrorCount(), 2);
  EXPECT_EQ(LogText(), "ERROR: y\r\n");
}

TEST_F(LogTest, SaveLogWritesTheTextUnchangedAndOverwrites) {
  const auto dir = std::filesystem::temp_directory_path() / "dualtask_log_test";
  std::filesystem::create_directories(dir);
  const auto path = (dir / "07DualTaskLog.txt").string();
  { std::ofstream(path) << "old contents that are longer"; }
  AddLogLine("Dual task session started");
  AddLogLine("Maximum deviation: 290.");
  SaveLog(path);
  // Binary mode keeps the stream from translating line ends, so the CR LF pairs are compared as
  // stored.
  std::ifstream in(path, std::ios::binary);
  std::stringstream read;
  read << in.rdbuf();
  EXPECT_EQ(read.str(), "Dual task session started\r\nMaximum deviation: 290.\r\n");
  EXPECT_TRUE(host.messages.empty());
  std::filesystem::remove_all(dir);
}

// A log that cannot be created, or that the disk does not take whole, is reported with the
// system's code and reason, and the save fails; the log stays in memory to be saved again.
TEST_F(LogTest, SaveLogFailuresNameThePathAndTheReason) {
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {"/nonexistent-dualtask-folder/07DualTaskLog.txt",
       "Error 2 writing the log to /nonexistent-dualtask-folder/07DualTaskLog.txt: No such file "
       "or directory."},
      // Creating /dev/full succeeds; every write to it fails as on a full disk.
      {"/dev/full", "Error 28 writing the log to /dev/full: No space left on device."},
  };
  AddLogLine("a");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The host collects messages across cases; without this the second case would find two.
    host.messages.clear();
    EXPECT_FALSE(SaveLog(c.path));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, c.message);
    EXPECT_EQ(host.messages[0].caption, "Saving the log");
    EXPECT_EQ(LogLineCount(), 1u);
  }
}

}  // namespace
}  // namespace dualtask
