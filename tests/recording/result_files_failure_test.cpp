/*
 * Makes the writing of a run's four result files fail in one way after another, and checks the
 * exact messages the host receives and the contents of the files that were not hit. The faults
 * come from the file system itself: a missing parent folder, a name already taken, /dev/full
 * behind a symlink, and a lowered file size limit. BuildRun gives the same events to the failing
 * run and to CleanFiles, so the surviving files can be compared byte for byte. Cases that share a
 * test clear the host's messages first, so each is judged alone.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "recording/result_files_fixture.h"

namespace dualtask {
namespace {

namespace fs = std::filesystem;
using test::Clock;

void BuildRun(test::EventListBuilder& b) {
  b.Start(0.001L, Clock(9, 0, 0)).Probe(0.5L, 4).Key(1.0L, '.', true);
  b.Result(1.0L, Clock(9, 0, 1), 1, kHit, 1, 1, 1, 0, 0);
  for (int second = 1; second <= 40; ++second) {
    b.Tracking('U', second + 0.01L, Clock(9, 0, second), second, 0, 0, 1, 30, 1, 60, 150);
  }
  b.Finish(40.5L, Clock(9, 0, 40.5));
}

// What a run writes when nothing goes wrong: the four files' contents, for comparison.
std::vector<std::string> CleanFiles() {
  test::TempFolder folder;
  test::EventListBuilder events;
  BuildRun(events);
  WriteResultFiles(test::SampleSources(folder.path(), &events.list(), nullptr));
  std::vector<std::string> files;
  for (const auto& path : test::SampleFilePaths(folder.path()))
    files.push_back(test::ReadFile(path));
  return files;
}

class ResultFileFailures : public ::testing::Test {
 protected:
  ResultFileFailures() { BuildRun(events_); }

  // The sources point at the fixture's own events and host, so what the writer reports ends up in
  // host_, where Texts reads it.
  ResultSources Sources() { return test::SampleSources(folder_.path(), &events_.list(), &host_); }
  std::vector<std::string> Paths() const { return test::SampleFilePaths(folder_.path()); }
  // Checks the caption and the buttons of each message on the way, so the tests need to compare
  // only the texts, in the order they were raised.
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& m : host_.messages) {
      EXPECT_EQ(m.caption, "I/O Error");
      EXPECT_EQ(m.buttons, MessageButtons::Ok);
      texts.push_back(m.text);
    }
    return texts;
  }
  // Every file except those numbered in `lost` holds what a clean run writes.
  void ExpectIntactExcept(std::vector<std::size_t> lost) {
    // The expected contents come from a second, undisturbed run in its own folder. Both lists
    // follow the order of SampleFilePaths, so an index means the same file in each.
    const auto clean = CleanFiles();
    const auto paths = Paths();
    for (std::size_t i = 0; i < paths.size(); ++i) {
      if (std::find(lost.begin(), lost.end(), i) != lost.end()) continue;
      EXPECT_EQ(test::ReadFile(paths[i]), clean[i]) << paths[i];
    }
  }

  test::TempFolder folder_;
  test::FakeHost host_;
  test::EventListBuilder events_;
};

// A run whose folder cannot be made writes nothing anywhere, in particular not into the current
// folder, and says where it could not write.
TEST_F(ResultFileFailures, UserFolderThatCannotBeMadeWritesNothing) {
  test::TempFolder current;
  const fs::path saved = fs::current_path();
  fs::current_path(current.path());
  // The cases are a parent folder that does not exist, a user id that would climb out of the
  // program folder, and an empty program folder, which would otherwise lead to the current folder.
  const struct {
    std::string program_folder;
    std::string user_id;
    std::string message;
  } cases[] = {
      {folder_.path() + "missing/", "07",
       "Cannot create folder \"" + folder_.path() + "missing/07\"."},
      {folder_.path(), "../07", "Cannot create folder \"" + folder_.path() + "../07\"."},
      {"", "07", "Cannot create folder \"07\"."},
  };
  for (const auto& c : cases) {
    host_.messages.clear();
    ResultSources sources = Sources();
    sources.program_folder = c.program_folder;
    sources.user_id = c.user_id;
    WriteResultFiles(sources);
    EXPECT_EQ(Texts(), std::vector<std::string>{c.message});
  }
  // The working directory belongs to the whole process. The checks in the loop are EXPECTs, which
  // carry on after a failure, so a failed one does not skip this line.
  fs::current_path(saved);
  EXPECT_TRUE(fs::is_empty(current.path()));
  EXPECT_TRUE(fs::is_empty(folder_.path()));
}

TEST_F(ResultFileFailures, SubfolderThatCannotBeMadeCostsOnlyItsFile) {
  const struct {
    const char* taken;
    std::size_t lost;
  } cases[] = {{"Events", 0}, {"Logs", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.taken);
    // Removes what the previous case wrote, so that its files cannot pass for those of this one.
    fs::remove_all(folder_.path() + "07");
    host_.messages.clear();
    fs::create_directory(folder_.path() + "07");
    // A plain file under the subfolder's name blocks the creation of the folder. Taking Events
    // costs file 0, and taking Logs costs file 3.
    std::ofstream(folder_.path() + "07/" + c.taken) << "a file where the folder belongs";
    WriteResultFiles(Sources());
    EXPECT_EQ(Texts(), std::vector<std::string>{"Cannot create folder \"" + folder_.path() + "07/" +
                                                c.taken + "\"."});
    ExpectIntactExcept({c.lost});
  }
}

TEST_F(ResultFileFailures, FileThatCannotBeOpenedIsSkipped) {
  const auto paths = Paths();
  // This also creates the user folder above it, so the run shows that a folder already there is
  // accepted.
  fs::create_directories(paths[1]);  // a folder named like the tracking file
  WriteResultFiles(Sources());
  EXPECT_EQ(Texts(), std::vector<std::string>{"I/O error opening text file \"" + paths[1] +
                                              "\": Is a directory."});
  ExpectIntactExcept({1});
}

// A full disk under one file at a time: that file is reported, the others are complete.
TEST_F(ResultFileFailures, FullDiskUnderOneFile) {
  const auto paths = Paths();
  // The event file is written in blocks and its message names the block, here the first one; the
  // other three share a general wording.
  const std::string messages[] = {
      "Failed to store dual task parameters in \"" + paths[0] + "\": No space left on device.",
      "I/O error writing text file \"" + paths[1] + "\": No space left on device.",
      "I/O error writing text file \"" + paths[2] + "\": No space left on device.",
      "I/O error writing text file \"" + paths[3] + "\": No space left on device.",
  };
  for (std::size_t full = 0; full < paths.size(); ++full) {
    SCOPED_TRACE(paths[full]);
    fs::remove_all(folder_.path() + "07");
    host_.messages.clear();
    // The folders must exist before the link can be placed in them. Opening the link succeeds, and
    // the writes through it then fail for lack of space.
    fs::create_directories(folder_.path() + "07/Events");
    fs::create_directories(folder_.path() + "07/Logs");
    fs::create_symlink("/dev/full", paths[full]);
    EXPECT_FALSE(WriteResultFiles(Sources()));
    EXPECT_EQ(Texts(), std::vector<std::string>{messages[full]});
    ExpectIntactExcept({full});
  }
}

// Restricts the size of files this process may write, as a quota that runs out part-way would.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // The default action of SIGXFSZ ends the process. Ignored, it lets the write fail with "File
    // too large", so it must be set before the limit is lowered.
    saved_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    // Only the soft limit changes; the hard limit stays, which lets the destructor raise the soft
    // one again without privileges.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    // The limit goes back first, while the signal is still ignored.
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, saved_handler_);
  }

 private:
  rlimit saved_{};
  void (*saved_handler_)(int);
};

// Space that runs out after the parameters, or after both reports, names the block that was lost
// in the event file; the other files report the loss when they are closed.
TEST_F(ResultFileFailures, SpaceRunningOutPartWay) {
  const auto clean = CleanFiles();
  // The position of a marker equals the number of bytes before it, so it serves as the size of the
  // part that must fit. Ten bytes more let the limit fall just inside the next block.
  const std::size_t parameters_size = clean[0].find("Results.");
  const std::size_t reports_size = clean[0].find("1\t");
  ASSERT_LT(parameters_size, reports_size);
  const auto paths = Paths();
  const struct {
    std::size_t limit;
    std::string event_file_message;
  } cases[] = {
      {parameters_size + 10,
       "Failed to store dual task results in \"" + paths[0] + "\": File too large."},
      {reports_size + 10,
       "Failed to store dual task events in \"" + paths[0] + "\": File too large."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    fs::remove_all(folder_.path() + "07");
    host_.messages.clear();
    {
      // The limit holds for the whole process, so this scope confines it to the writing and lifts
      // it before the files are read and compared.
      FileSizeLimit limit(c.limit);
      WriteResultFiles(Sources());
    }
    std::vector<std::string> expected = {c.event_file_message};
    for (std::size_t i = 1; i < paths.size(); ++i) {
      // A file exactly as large as the limit still fits. Which of the other files fail follows
      // from their clean sizes, and their messages are expected in path order after that of the
      // event file.
      if (clean[i].size() > c.limit) {
        expected.push_back("I/O error writing text file \"" + paths[i] + "\": File too large.");
      } else {
        EXPECT_EQ(test::ReadFile(paths[i]), clean[i]);
      }
    }
    EXPECT_EQ(Texts(), expected);
  }
}

}  // namespace
}  // namespace dualtask
