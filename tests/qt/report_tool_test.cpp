#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "recording/result_files_fixture.h"

namespace dualtask::report {
namespace {

namespace fs = std::filesystem;

// Standard output goes to `output`, standard error to `output` + ".err".
int RunTool(const std::string& arguments, const std::string& output) {
  // The shell splits `arguments` at spaces, which is how one string carries several options and
  // files; paths put into it must therefore hold no spaces or shell characters.
  const std::string command = std::string(DUALTASK_BINARY_DIR) + "/dualtask-report " + arguments +
                              " >" + output + " 2>" + output + ".err";
  const int status = std::system(command.c_str());
  // std::system gives a wait status, not the exit code, so it has to be unpacked. The shell turns
  // a child's death by signal into 128 plus its number: an abort (6) comes back as 134.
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
  // The comparison is exact: two files of the same run must give one report and one printed path,
  // not two.
  EXPECT_EQ(test::ReadFile(output), png + "\n");
  const QImage page(QString::fromStdString(png));
  ASSERT_FALSE(page.isNull());
  EXPECT_EQ(page.text("Participant"), "07");
  EXPECT_EQ(page.text("Score"), "-1");
  EXPECT_FALSE(fs::exists(folder.path() + "07/Logs/07T3ReportDL.pdf"));

  // Without --no-pdf the PDF lands beside the named PNG, under the same base name.
  EXPECT_EQ(RunTool("--out " + folder.path() + "elsewhere.png " + folder.path() +
                        "07/Logs/07T3MemCheckDL.txt " + folder.path() + "07/Logs/notes.txt",
                    output),
            1);
  EXPECT_TRUE(fs::exists(folder.path() + "elsewhere.png"));
  EXPECT_TRUE(fs::exists(folder.path() + "elsewhere.pdf"));
  EXPECT_NE(test::ReadFile(output + ".err").find("notes.txt is not an event"), std::string::npos);
}

}  // namespace
}  // namespace dualtask::report
