// A program killed while its run's end writes the outputs, at each moment between two of them,
// leaves a journal from which dualtask-recover writes exactly what is missing: every result file
// then holds the run once, byte for byte as a run's end that was never cut off writes it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "recording/journal/recovery.h"
#include "recording/journal/recovery_runs_fixture.h"

namespace dualtask {
namespace {

namespace fs = std::filesystem;
using test::Count;
using test::kOwnLog;
using test::kRecoveryTime;
using test::kResultFiles;
using test::ReadFile;
using test::Stop;
using test::TempFolder;

// The participant's latest log; the run's own, named after its start, is written before it.
const char* const kLog = test::kLatestLog;

test::RunPlan Seeded(uint32_t seed) {
  return {.seed = seed, .seconds = 3};
}
void PlayToEnd(const std::string& folder, uint32_t seed) {
  test::PlayToEnd(folder, Seeded(seed));
}
std::vector<std::string> EndMoments(const std::string& folder, uint32_t seed) {
  return test::EndMoments(folder, Seeded(seed));
}
std::string PlayAndKill(const std::string& folder, uint32_t seed, const Stop& stop) {
  return test::PlayAndKill(folder, Seeded(seed), stop);
}

// Every file of the dataset below `folder`, by its path there, with its bytes.
std::map<std::string, std::string> Dataset(const std::string& folder) {
  return test::FilesBelow(folder, "bids");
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
