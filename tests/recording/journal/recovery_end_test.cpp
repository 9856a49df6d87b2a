// A program killed while its run's end writes the outputs, at each moment between two of them,
// leaves a journal from which dualtask-recover writes exactly what is missing: every result file
// then holds the run once, byte for byte as a run's end that was never cut off writes it.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <span>
#include <string>

#include "experiment/headless_session.h"
#include "experiment/run_journal_link.h"
#include "recording/journal/recovery.h"
#include "recording/result_files_fixture.h"

namespace dualtask {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempFolder;

constexpr DateTime kRecoveryTime = 45300.5;

const char* const kResultFiles[] = {"07/Events/07EventsDL.txt", "07/07TrackDL.txt",
                                    "07/07MemDL.txt", "07/Logs/07MemCheckDL.txt"};
const char* const kLog = "07/Logs/07DualTaskLog.txt";

HeadlessSettings Settings(const std::string& folder, uint32_t seed) {
  HeadlessSettings settings;
  settings.program_folder = folder;
  settings.exercise_duration = 0;
  settings.dual_task_duration = 3;
  settings.show_scores = true;
  settings.scripted_start = true;
  settings.seed = seed;
  return settings;
}

void PlayToEnd(const std::string& folder, uint32_t seed) {
  HeadlessSession session(Settings(folder, seed));
  for (uint64_t r = 30; r < 300; r += 47) {
    session.Schedule({0, r, HeadlessInput::Kind::KeyPress, r % 3 ? '.' : 'n'});
  }
  session.Start();
  ASSERT_TRUE(session.RunToEnd());
}

// What a cut-off end left: stopped at the `stop_at`-th call of the output hook (1 = the first).
struct Stop {
  int stop_at;
  // The output just written is then cut back by this many bytes, as a kill in the middle of its
  // write leaves it.
  std::uintmax_t cut_bytes = 0;
};

// Plays the session in a child process that kills itself at the stop. Returns what the hook was
// told at that call ("stage name"), empty when the end never got there.
std::string PlayAndKill(const std::string& folder, uint32_t seed, const Stop& stop) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    int calls = 0;
    RunJournalLink::SetOutputHookForTesting([&](std::string_view stage, std::string_view name) {
      if (++calls != stop.stop_at) return;
      const std::string said = std::string(stage) + " " + std::string(name);
      if (stop.cut_bytes > 0) {
        const std::string path = folder + std::string(name);
        fs::resize_file(path, fs::file_size(path) - stop.cut_bytes);
      }
      if (::write(pipe_fds[1], said.data(), said.size()) < 0) ::_exit(3);
      ::raise(SIGKILL);
    });
    PlayToEnd(folder, seed);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  char said[512];
  const ssize_t n = ::read(pipe_fds[0], said, sizeof said);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFSIGNALED(status)) return {};
  return n > 0 ? std::string(said, static_cast<std::size_t>(n)) : std::string();
}

int Count(const std::string& text, const std::string& what) {
  int count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

TEST(RecoveryAfterEndTest, KillBetweenTwoOutputsRecoversEachFileOnce) {
  // The end tells the hook of six outputs (four result files, the dataset, the log), each
  // twice: once written, once recorded in the journal.
  const Stop stops[] = {{1}, {2}, {3}, {4}, {5}, {6}, {7}, {8}, {9}, {10}, {11}, {12},
                        // Blocks cut short: a file written only in part.
                        {1, 1000}, {3, 7}, {7, 1}};
  // After an earlier run each block follows another: the moments around the first and last
  // file, the log, and the cut blocks.
  const Stop after_earlier[] = {{1}, {2}, {8}, {11}, {12}, {1, 1000}, {7, 1}};
  // The files of an earlier run of the same participant, which each file's block follows.
  TempFolder earlier;
  PlayToEnd(earlier.path(), 3);
  const auto copy_earlier = [&earlier](const std::string& to) {
    fs::copy(earlier.path(), to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  };
  for (const bool earlier_run : {false, true}) {
    // The same session played whole, into the same files.
    TempFolder reference;
    if (earlier_run) copy_earlier(reference.path());
    PlayToEnd(reference.path(), 9);

    for (const Stop& stop : earlier_run ? std::span<const Stop>(after_earlier)
                                        : std::span<const Stop>(stops)) {
      SCOPED_TRACE("stop at " + std::to_string(stop.stop_at) + ", cut " +
                   std::to_string(stop.cut_bytes) + (earlier_run ? ", after an earlier run" : ""));
      TempFolder folder;
      if (earlier_run) copy_earlier(folder.path());
      const std::string said = PlayAndKill(folder.path(), 9, stop);
      ASSERT_FALSE(said.empty()) << "the end never got to this stop";
      SCOPED_TRACE("killed after: " + said);

      const std::vector<std::string> journals = journal::UnfinishedJournals(folder.path());
      ASSERT_EQ(journals.size(), 1u);
      const journal::RecoveryOutcome outcome =
          journal::RecoverJournal(journals[0], folder.path(), kRecoveryTime, nullptr);
      EXPECT_EQ(outcome.kind, journal::RecoveryOutcome::Kind::Recovered) << outcome.summary;

      for (const char* name : kResultFiles) {
        EXPECT_EQ(ReadFile(folder.path() + name), ReadFile(reference.path() + name)) << name;
      }
      const std::string log = ReadFile(folder.path() + kLog);
      EXPECT_EQ(Count(log, "Recovered by dualtask-recover"), 1) << log;
      EXPECT_EQ(Count(log, "Dual task session started"), 1) << log;
      // The log says which files it wrote and which it found.
      const std::size_t written_at = log.find("Written now: ");
      const std::size_t found_at = log.find("Found already written: ");
      ASSERT_NE(written_at, std::string::npos);
      ASSERT_NE(found_at, std::string::npos);
      for (const char* name : kResultFiles) {
        EXPECT_EQ(Count(log, name), 1) << name << " is named once in\n" << log;
      }
      // A file the end completed and recorded is among those found.
      if (stop.cut_bytes == 0 && stop.stop_at >= 2) {
        EXPECT_GT(log.find(kResultFiles[0]), found_at) << log;
      }
      EXPECT_TRUE(journal::FindJournals(folder.path()).empty());
    }
  }
}

}  // namespace
}  // namespace dualtask
