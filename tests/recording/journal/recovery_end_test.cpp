// A program killed while its run's end writes the outputs, at each moment between two of them,
// leaves a journal from which dualtask-recover writes exactly what is missing: every result file
// then holds the run once, byte for byte as a run's end that was never cut off writes it.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "experiment/headless_session.h"
#include "experiment/run_journal_link.h"
#include "export/standard_outputs.h"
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
// The participant's latest log; the run's own, named after its start, is written before it.
const char* const kLog = "07/Logs/07DualTaskLog.txt";
const char* const kOwnLog = "07/Logs/07DualTaskLogDL-";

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

// The moments the run's end tells the test hook of, in order: "stage name".
std::vector<std::string> EndMoments(const std::string& folder, uint32_t seed) {
  std::vector<std::string> moments;
  RunJournalLink::SetOutputHookForTesting([&](std::string_view stage, std::string_view name) {
    moments.push_back(std::string(stage) + " " + std::string(name));
  });
  PlayToEnd(folder, seed);
  RunJournalLink::SetOutputHookForTesting({});
  return moments;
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

// Every file of the dataset below `folder`, by its path there, with its bytes.
std::map<std::string, std::string> Dataset(const std::string& folder) {
  std::map<std::string, std::string> files;
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(folder + "bids", error)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), folder).string()] = ReadFile(entry.path().string());
    }
  }
  return files;
}

// Names of a map's keys, for a failure's message.
std::string Names(const std::map<std::string, std::string>& files) {
  std::string names;
  for (const auto& [name, bytes] : files) names += name + "\n";
  return names;
}

// A run's sidecar without its refresh counts: the journal does not hold them, so a sidecar the
// recovery writes says they are not known.
std::string WithoutRefreshCounts(const std::string& text) {
  const std::size_t from = text.find("\"Refreshes\"");
  const std::size_t to = text.find("\"SoftwareVersion\"");
  if (from == std::string::npos || to == std::string::npos || to < from) return text;
  return text.substr(0, from) + text.substr(to);
}

int StopAt(const std::vector<std::string>& moments, const std::string& moment) {
  const auto at = std::find(moments.begin(), moments.end(), moment);
  return at == moments.end() ? 0 : static_cast<int>(at - moments.begin()) + 1;
}

TEST(RecoveryAfterEndTest, KillAtEachMomentOfTheEndRecoversEachOutputOnce) {
  // The files of an earlier run of the same participant, which each file's block follows (and
  // whose run the dataset holds already).
  TempFolder earlier;
  PlayToEnd(earlier.path(), 3);
  const auto copy_earlier = [&earlier](const std::string& to) {
    fs::copy(earlier.path(), to,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  };
  for (const bool earlier_run : {false, true}) {
    // The same session played whole, into the same files.
    TempFolder reference;
    if (earlier_run) copy_earlier(reference.path());
    const std::vector<std::string> moments = EndMoments(reference.path(), 9);
    // Four result files, the dataset's place and files, the log: each written and recorded.
    ASSERT_GE(moments.size(), 16u);
    ASSERT_GT(StopAt(moments, "taking BIDS dataset " + std::string(earlier_run ? "2" : "1")), 0);
    const std::map<std::string, std::string> reference_dataset = Dataset(reference.path());

    std::vector<Stop> stops;
    // Blocks cut short: a file written only in part.
    stops.push_back({StopAt(moments, std::string("written ") + kResultFiles[0]), 1000});
    stops.push_back({StopAt(moments, std::string("written ") + kResultFiles[2]), 7});
    const auto own_log = std::find_if(moments.begin(), moments.end(), [](const std::string& m) {
      return m.rfind(std::string("written ") + kOwnLog, 0) == 0;
    });
    ASSERT_NE(own_log, moments.end());
    stops.push_back({StopAt(moments, *own_log), 1});
    if (!earlier_run) {
      for (int at = 1; at <= static_cast<int>(moments.size()); ++at) stops.push_back({at});
    } else {
      // After an earlier run each block follows another, and the dataset's run takes the next
      // index: the moments around the first and last file, the dataset and the log.
      for (const std::string& moment : {moments[0], moments[1], moments[moments.size() - 1]}) {
        stops.push_back({StopAt(moments, moment)});
      }
      for (int at = 1; at <= static_cast<int>(moments.size()); ++at) {
        const std::string& moment = moments[static_cast<std::size_t>(at) - 1];
        if (moment.rfind("taking", 0) == 0 || moment.rfind("file", 0) == 0) stops.push_back({at});
      }
    }

    for (const Stop& stop : stops) {
      ASSERT_GT(stop.stop_at, 0);
      SCOPED_TRACE("stop at " + std::to_string(stop.stop_at) + ", cut " +
                   std::to_string(stop.cut_bytes) + (earlier_run ? ", after an earlier run" : ""));
      TempFolder folder;
      if (earlier_run) copy_earlier(folder.path());
      const std::string said = PlayAndKill(folder.path(), 9, stop);
      ASSERT_FALSE(said.empty()) << "the end never got to this stop";
      SCOPED_TRACE("killed after: " + said);

      const std::vector<std::string> journals = journal::UnfinishedJournals(folder.path());
      ASSERT_EQ(journals.size(), 1u);
      const journal::RecoveryOutcome outcome = journal::RecoverJournal(
          journals[0], folder.path(), kRecoveryTime, nullptr, StandardPostRunOutputs());
      EXPECT_EQ(outcome.kind, journal::RecoveryOutcome::Kind::Recovered) << outcome.summary;

      for (const char* name : kResultFiles) {
        EXPECT_EQ(ReadFile(folder.path() + name), ReadFile(reference.path() + name)) << name;
      }
      // The dataset holds the run once, file for file as the whole end wrote it.
      const std::map<std::string, std::string> dataset = Dataset(folder.path());
      EXPECT_EQ(Names(dataset), Names(reference_dataset));
      for (const auto& [name, bytes] : reference_dataset) {
        const auto found = dataset.find(name);
        if (found == dataset.end()) continue;
        EXPECT_EQ(WithoutRefreshCounts(found->second), WithoutRefreshCounts(bytes)) << name;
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
      EXPECT_EQ(Count(log, "BIDS dataset"), 1) << log;
      // The run's frames were not presented: it has no frames table to claim.
      EXPECT_EQ(Count(log, "frames table"), 0) << log;
      // Taken and cut off: the recovery completes the run where it is.
      if (said.rfind("file", 0) == 0) {
        EXPECT_NE(log.find("completing the run its end had begun"), std::string::npos) << log;
      }
      // A file the end completed and recorded is among those found.
      if (said == std::string("recorded ") + kResultFiles[0]) {
        EXPECT_GT(log.find(kResultFiles[0]), found_at) << log;
      }
      EXPECT_TRUE(journal::FindJournals(folder.path()).empty());
    }
  }
}

// Cut off after it told the journal the index it was taking, before it took it; another program
// took that index before the recovery: the recovery adds its run beside it and leaves the other
// run's files alone.
TEST(RecoveryAfterEndTest, AnIndexTakenByAnotherRunMeanwhileIsLeftToIt) {
  TempFolder probe;
  const std::vector<std::string> moments = EndMoments(probe.path(), 9);
  TempFolder other;
  PlayToEnd(other.path(), 5);
  const std::string beh = "bids/sub-07/beh/";
  const std::string run_1 = beh + "sub-07_task-dualtask_run-1_beh.tsv";
  const std::string run_2 = beh + "sub-07_task-dualtask_run-2_beh.tsv";

  TempFolder folder;
  const std::string said =
      PlayAndKill(folder.path(), 9, {StopAt(moments, "taking BIDS dataset 1")});
  ASSERT_EQ(said, "taking BIDS dataset 1");
  for (const auto& entry : fs::directory_iterator(other.path() + beh)) {
    fs::copy_file(entry.path(), folder.path() + beh + entry.path().filename().string());
  }
  const std::map<std::string, std::string> others = Dataset(other.path());

  const std::vector<std::string> journals = journal::UnfinishedJournals(folder.path());
  ASSERT_EQ(journals.size(), 1u);
  const journal::RecoveryOutcome outcome = journal::RecoverJournal(
      journals[0], folder.path(), kRecoveryTime, nullptr, StandardPostRunOutputs());
  EXPECT_EQ(outcome.kind, journal::RecoveryOutcome::Kind::Recovered) << outcome.summary;
  const std::map<std::string, std::string> after = Dataset(folder.path());
  for (const auto& [name, bytes] : others) {
    if (name.rfind(beh, 0) == 0) {
      EXPECT_EQ(after.at(name), bytes) << name;
    }
  }
  ASSERT_EQ(after.count(run_2), 1u) << Names(after);
  EXPECT_EQ(after.at(run_2), ReadFile(probe.path() + run_1));
  EXPECT_NE(after.at(run_2), after.at(run_1));
}

}  // namespace
}  // namespace dualtask
