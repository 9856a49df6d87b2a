#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "recording/result_files_fixture.h"
#include "report/legacy_result_reader.h"

namespace dualtask::report {
namespace {

namespace fs = std::filesystem;

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Standard output goes to `output`, standard error to `output` + ".err".
int RunTool(const std::string& arguments, const std::string& output) {
  const std::string command = std::string(DUALTASK_BINARY_DIR) + "/dualtask-report " + arguments +
                              " >" + output + " 2>" + output + ".err";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A recorded participant folder: the report goes to its Logs folder, whichever of the run's files
// is named, and a file that is none of them is refused without stopping the others.
TEST(ReportToolTest, DrawsTheReportOfARecordedRunIntoItsLogsFolder) {
  test::TempFolder folder;
  fs::copy(std::string(DUALTASK_TEST_DATA) + "/recording/golden", folder.path(),
           fs::copy_options::recursive);
  const std::string output = folder.path() + "tool.txt";
  const std::string png = folder.path() + "07/Logs/07T3ReportDL.png";

  EXPECT_EQ(RunTool("--no-pdf " + folder.path() + "07/07T3MemDL.txt " + folder.path() +
                        "07/Events/07T3EventsDL.txt",
                    output),
            0);
  EXPECT_EQ(test::ReadFile(output), png + "\n");
  const QImage page(QString::fromStdString(png));
  ASSERT_FALSE(page.isNull());
  EXPECT_EQ(page.text("Participant"), "07");
  EXPECT_EQ(page.text("Score"), "-1");
  EXPECT_FALSE(fs::exists(folder.path() + "07/Logs/07T3ReportDL.pdf"));

  // A file of another kind beside them (a missing one is named as missing instead).
  std::ofstream(folder.path() + "07/Logs/notes.txt") << "notes\n";
  EXPECT_EQ(RunTool("--out " + folder.path() + "elsewhere.png " + folder.path() +
                        "07/Logs/07T3MemCheckDL.txt " + folder.path() + "07/Logs/notes.txt",
                    output),
            1);
  EXPECT_TRUE(fs::exists(folder.path() + "elsewhere.png"));
  EXPECT_TRUE(fs::exists(folder.path() + "elsewhere.pdf"));
  EXPECT_NE(test::ReadFile(output + ".err").find("notes.txt is not an event"), std::string::npos);
}

// Every failure is a message and a status other than 0, never an abort: a signal would show as
// -1 or 128 and more here.
TEST(ReportToolTest, PlacesThatCannotBeWrittenAreMessagesNotAborts) {
  test::TempFolder folder;
  fs::copy(std::string(DUALTASK_TEST_DATA) + "/recording/golden", folder.path(),
           fs::copy_options::recursive);
  const std::string events = folder.path() + "07/Events/07T3EventsDL.txt";
  WriteFile(folder.path() + "plain", "a regular file");
  struct Case {
    std::string arguments;
    std::string message;
  };
  const Case cases[] = {
      {"--out " + folder.path() + "plain/reports/ " + events, "cannot make the folder"},
      {"--out " + folder.path() + "plain/report.png " + events, "plain/report.png"},
      {"--out " + folder.path() + "plain/ " + events, "cannot make the folder"},
      {folder.path() + "07/Events/07T9EventsDL.txt", "cannot read"},
  };
  const std::string output = folder.path() + "tool.txt";
  for (const Case& c : cases) {
    EXPECT_EQ(RunTool(c.arguments, output), 1) << c.arguments;
    const std::string err = test::ReadFile(output + ".err");
    EXPECT_NE(err.find(c.message), std::string::npos) << c.arguments << ": " << err;
    EXPECT_EQ(err.find("terminate"), std::string::npos) << err;
  }
}

// A run whose file was cut short, damaged or never got its end still gets its report, marked on
// the page and warned about; a simulated participant's run says so on its page.
TEST(ReportToolTest, DoubtfulAndSimulatedRunsAreMarkedOnThePage) {
  const std::string golden = test::ReadFile(std::string(DUALTASK_TEST_DATA) +
                                            "/recording/golden/07/Events/07T3EventsDL.txt");
  const std::size_t end_line = golden.find("\tF\t");
  ASSERT_NE(end_line, std::string::npos);
  const std::size_t end_start = golden.rfind('\n', end_line) + 1;
  const std::size_t end_stop = golden.find('\n', end_line) + 1;
  std::string without_end = golden;
  without_end.erase(end_start, end_stop - end_start);
  // A simulated run's files say so themselves, whatever became of its log.
  std::string simulated_files = golden;
  const std::size_t digits = simulated_files.find("  Memory search digits");
  ASSERT_NE(digits, std::string::npos);
  simulated_files.insert(simulated_files.find('\n', digits) + 1,
                         "  Simulated           : yes, a simulated participant (dualtask-sim), "
                         "not a person\r\n");
  std::string damaged = golden;
  damaged.replace(end_start, 0, "12\t0.5\tQQ\r\n");
  struct Case {
    const char* what;
    std::string events;
    std::string log;  // the participant's saved log; empty: none
    std::string warning;
    bool simulated;
  };
  const Case cases[] = {
      {"whole", golden, "", "", false},
      {"cut in a line", golden.substr(0, end_line + 3), "", "cut short", false},
      {"no run end", without_end, "", "no end event", false},
      {"a damaged line", damaged, "", "1 event line cannot be read", false},
      {"simulated", golden,
       "Dual task session started at 2024-02-29, 9:05:03.042\r\n"
       "Simulated participant (dualtask-sim), not a person: seed 1\r\n",
       "", true},
      {"simulated, without its log", simulated_files, "", "", true},
  };
  for (const Case& c : cases) {
    test::TempFolder folder;
    fs::create_directories(folder.path() + "07/Events");
    fs::create_directories(folder.path() + "07/Logs");
    WriteFile(folder.path() + "07/Events/07T3EventsDL.txt", c.events);
    if (!c.log.empty()) WriteFile(folder.path() + "07/Logs/07DualTaskLog.txt", c.log);
    const std::string output = folder.path() + "tool.txt";
    EXPECT_EQ(RunTool("--no-pdf " + folder.path() + "07/Events/07T3EventsDL.txt", output), 0)
        << c.what;
    const std::string err = test::ReadFile(output + ".err");
    const QImage page(QString::fromStdString(folder.path() + "07/Logs/07T3ReportDL.png"));
    ASSERT_FALSE(page.isNull()) << c.what;
    if (c.warning.empty()) {
      EXPECT_EQ(err.find("warning"), std::string::npos) << c.what << ": " << err;
      EXPECT_TRUE(page.text("Warnings").isEmpty()) << c.what;
    } else {
      EXPECT_NE(err.find("warning"), std::string::npos) << c.what << ": " << err;
      EXPECT_NE(err.find(c.warning), std::string::npos) << c.what << ": " << err;
      EXPECT_TRUE(page.text("Warnings").contains(QString::fromStdString(c.warning)))
          << c.what << ": " << page.text("Warnings").toStdString();
    }
    EXPECT_EQ(page.text("Simulated") == "yes", c.simulated) << c.what;
  }
}

// A repeated run is a second block of the same files: by default the last is drawn and the block
// named; --block 1 draws the first with the timing of its own log, --all every block, each under
// the run's own name.
TEST(ReportToolTest, AnyBlockOfAFileIsDrawnWithItsOwnLog) {
  test::TempFolder folder;
  fs::copy(std::string(DUALTASK_TEST_DATA) + "/recording/golden", folder.path(),
           fs::copy_options::recursive);
  const std::string events = folder.path() + "07/Events/07T3EventsDL.txt";
  std::string second = test::ReadFile(events);
  second.replace(second.find("\tS\t9:05:03.042"), 15, "\tS\t9:25:03.042");
  std::ofstream(events, std::ios::binary | std::ios::app) << "\r\n" << second;
  WriteFile(folder.path() + "07/Logs/07T3DualTaskLogDL-20240229-090503.txt",
            "Dual task session started at 2024-02-29, 9:05:03.042\r\n"
            "ERROR: Erroneous video event count 3\r\n");
  const std::string output = folder.path() + "tool.txt";

  EXPECT_EQ(RunTool("--no-pdf " + events, output), 0);
  EXPECT_EQ(test::ReadFile(output), folder.path() + "07/Logs/07T3ReportDL.png\n");
  EXPECT_NE(test::ReadFile(output + ".err").find("block 2 of 2"), std::string::npos);
  const QImage last(QString::fromStdString(folder.path() + "07/Logs/07T3ReportDL.png"));
  EXPECT_TRUE(last.text("Date and time").endsWith("9:25:03.042"))
      << last.text("Date and time").toStdString();
  EXPECT_TRUE(last.text("Session").contains("block 2 of 2"));

  EXPECT_EQ(RunTool("--no-pdf --block 1 " + events, output), 0);
  const std::string own = folder.path() + "07/Logs/07T3ReportDL-20240229-090503.png";
  EXPECT_EQ(test::ReadFile(output), own + "\n");
  const QImage first(QString::fromStdString(own));
  ASSERT_FALSE(first.isNull());
  EXPECT_TRUE(first.text("Date and time").endsWith("9:05:03.042"));
  const std::vector<LegacyRun> runs = ReadRuns(events);
  ASSERT_EQ(runs.size(), 2u);
  const auto timing = TimingFactsFromSavedLog(events, runs.front());
  ASSERT_TRUE(timing.has_value());
  EXPECT_EQ(timing->missed_refreshes, 1);
  EXPECT_FALSE(TimingFactsFromSavedLog(events, runs.back()).has_value());

  EXPECT_EQ(RunTool("--no-pdf --all " + events, output), 0);
  EXPECT_EQ(test::ReadFile(output),
            own + "\n" + folder.path() + "07/Logs/07T3ReportDL-20240229-092503.png\n");
  EXPECT_EQ(RunTool("--block 3 " + events, output), 1);
  EXPECT_NE(test::ReadFile(output + ".err").find("holds 2 blocks, not 3"), std::string::npos);
}

}  // namespace
}  // namespace dualtask::report
