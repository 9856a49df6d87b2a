#include "experiment/run_output_check.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace dualtask {
namespace {

namespace fs = std::filesystem;

class RunOutputCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("dualtask-output-check-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  ResultSources Sources(const std::string& id, const std::string& run_tag, bool training,
                        const std::string& score_tag, const std::string& session_id = "") {
    ResultSources s;
    s.program_folder = folder_.string() + "/";
    s.user_id = id;
    s.run_tag = run_tag;
    s.run_number = run_tag.empty() ? 0 : std::stoi(run_tag.substr(1));
    s.training = training;
    s.score_tag = score_tag;
    s.session_id = session_id;
    return s;
  }

  // Makes every planned file for real; the first one the file system refuses, or "".
  static std::string FirstUnwritable(const ResultSources& sources) {
    for (const PlannedFile& file : PlannedRunFiles(sources)) {
      std::error_code error;
      fs::create_directories(file.folder, error);
      const std::string path = file.folder + file.name;
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      if (fd < 0) return path + ": " + std::strerror(errno);
      ::close(fd);
    }
    return {};
  }

  fs::path folder_;
};

// The check and the file system agree: for every set of tags, the longest id the check lets
// through can name every file of the run, and one character more is refused, at the name the file
// system would refuse. Nothing is left on the disk by the check itself.
TEST_F(RunOutputCheckTest, TheLongestIdLetThroughNamesEveryFileOfTheRun) {
  const struct {
    const char* run_tag;
    bool training;
    const char* score_tag;
    const char* session_id;
  } cases[] = {
      {"", false, "", ""},
      {"T3", true, "DL", ""},
      {"T12", false, "DL", "morning"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.run_tag) + (c.training ? " Trn " : " ") + c.score_tag + " " +
                 c.session_id);
    std::size_t longest = 0;
    for (std::size_t length = 150; length < 300; ++length) {
      const ResultSources s =
          Sources(std::string(length, '7'), c.run_tag, c.training, c.score_tag, c.session_id);
      if (!RunOutputProblem(s).empty()) break;
      longest = length;
    }
    ASSERT_GT(longest, 150u);
    EXPECT_TRUE(fs::is_empty(folder_));
    const ResultSources fits =
        Sources(std::string(longest, '7'), c.run_tag, c.training, c.score_tag, c.session_id);
    EXPECT_EQ(FirstUnwritable(fits), "");
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    const ResultSources too_long =
        Sources(std::string(longest + 1, '7'), c.run_tag, c.training, c.score_tag, c.session_id);
    const std::string problem = RunOutputProblem(too_long);
    EXPECT_NE(problem.find("characters"), std::string::npos) << problem;
    EXPECT_NE(FirstUnwritable(too_long).find("File name too long"), std::string::npos);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
}

// Folders that would take no file are found before the run, with the place named.
TEST_F(RunOutputCheckTest, FoldersThatTakeNoFilesAreNamed) {
  {
    // A file where the participant's folder would go.
    std::ofstream(folder_ / "07") << "in the way";
    const std::string problem = RunOutputProblem(Sources("07", "", false, ""));
    EXPECT_NE(problem.find((folder_ / "07").string()), std::string::npos) << problem;
    EXPECT_NE(problem.find("in the way"), std::string::npos) << problem;
    fs::remove(folder_ / "07");
  }
  {
    // A folder of the kernel's, which takes no files whoever asks.
    ResultSources s = Sources("07", "T3", false, "DL");
    s.program_folder = "/proc/dualtask-check/";
    const std::string problem = RunOutputProblem(s);
    EXPECT_NE(problem.find("/proc"), std::string::npos) << problem;
    // The first file the run would lose, as the operator finds it below the program folder.
    EXPECT_NE(problem.find("\"07/Events/07T3EventsDL.txt\" cannot be written"), std::string::npos)
        << problem;
    EXPECT_NE(problem.find("does not take new files"), std::string::npos) << problem;
  }
  EXPECT_EQ(RunOutputProblem(Sources("07", "T3", false, "DL", "2")), "");
  EXPECT_TRUE(fs::is_empty(folder_));
}

}  // namespace
}  // namespace dualtask
