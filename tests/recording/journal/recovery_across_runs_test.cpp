// Recovery across the runs of one participant's folder, on real journals of the program: runs
// killed, played again and recovered in any order each keep their own blocks, log and dataset
// run, and a file the journal records as written is checked against the disk.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "recording/journal/journal_format.h"
#include "recording/journal/recovery.h"
#include "recording/journal/recovery_runs_fixture.h"

namespace dualtask::journal {
namespace {

namespace fs = std::filesystem;
using test::Count;
using test::FilesBelow;
using test::kLatestLog;
using test::kMinute;
using test::kNine;
using test::kOwnLog;
using test::kResultFiles;
using test::PlayAndCut;
using test::PlayToEnd;
using test::ReadFile;
using test::RecoverAll;
using test::TempFolder;

test::RunPlan StartedAt(DateTime start) {
  return {.start = start};
}

// A run killed at the `stop_at`-th moment of its end; returns what the hook said there.
std::string PlayAndKillAtEnd(const std::string& folder, DateTime start, int stop_at) {
  return test::PlayAndKill(folder, StartedAt(start), {stop_at});
}

// The moments of a run's end, counted in a folder of its own.
int EndMomentCount(DateTime start) {
  TempFolder folder;
  return static_cast<int>(test::EndMoments(folder.path(), StartedAt(start)).size());
}

// A journal's frames as its lengths lead from one to the next: where each begins, its size with
// its length and checksum, its kind.
struct Frame {
  std::size_t at;
  std::size_t size;
  char kind;
};
std::vector<Frame> Frames(const std::string& bytes) {
  std::vector<Frame> frames;
  for (std::size_t at = kMark.size(); at + 8 < bytes.size();) {
    const std::size_t size = 8 + FrameWord(&bytes[at]);
    frames.push_back({at, size, bytes[at + 8]});
    at += size;
  }
  return frames;
}

// The clock times of the "S" lines in an event file, in the file's order.
std::vector<std::string> StartClocks(const std::string& events) {
  std::vector<std::string> clocks;
  for (const std::string& line : test::Lines(events)) {
    const std::size_t kind = line.find("\tS\t");
    if (kind != std::string::npos) clocks.push_back(line.substr(kind + 3));
  }
  return clocks;
}

// The scans table's rows, in the file's order: each run's start and its run index.
std::vector<std::pair<std::string, int>> ScansRows(const std::string& folder) {
  std::vector<std::pair<std::string, int>> rows;
  std::vector<std::string> lines;
  std::istringstream table(ReadFile(folder + "bids/sub-07/sub-07_scans.tsv"));
  for (std::string line; std::getline(table, line);) lines.push_back(line);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::size_t run = line.find("_run-");
    const std::size_t tab = line.find('\t');
    if (run == std::string::npos || tab == std::string::npos) continue;
    rows.emplace_back(line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1),
                      std::atoi(line.c_str() + run + 5));
  }
  return rows;
}

// The runs' own logs below the folder, by name.
std::vector<std::string> OwnLogs(const std::string& folder) {
  std::vector<std::string> logs;
  for (const auto& [name, bytes] : FilesBelow(folder)) {
    if (name.rfind(kOwnLog, 0) == 0) logs.push_back(name);
  }
  return logs;
}

// Runs killed, played again and recovered: every run ends up once in each file, in its own place
// and with its own log, and nothing of a run that ended is changed. The runs start a minute
// apart at 9:00, 9:01, 9:02; each case says what became of each.
TEST(RecoveryAcrossRunsTest, EveryRunKeepsItsOwnPlaceWhateverTheOrderOfKills) {
  enum class Fate { Ended, Cut, KilledInItsEnd };
  const struct {
    const char* what;
    std::vector<Fate> runs;
  } cases[] = {
      {"killed, played again, then recovered", {Fate::Cut, Fate::Ended}},
      {"three kills in a row", {Fate::Cut, Fate::Cut, Fate::Cut}},
      {"two kills, the last one while its end wrote", {Fate::Cut, Fate::Cut, Fate::KilledInItsEnd}},
      {"killed in its end, then a run that ended", {Fate::KilledInItsEnd, Fate::Ended}},
  };
  // Half way through the end's moments: some files written, others not.
  const int middle_of_end = EndMomentCount(kNine) / 2;
  ASSERT_GT(middle_of_end, 2);

  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    std::map<std::string, std::string> ended_files;
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
      const DateTime start = kNine + static_cast<double>(i) * kMinute;
      switch (c.runs[i]) {
        case Fate::Ended: {
          const std::map<std::string, std::string> before = FilesBelow(folder.path());
          PlayToEnd(folder.path(), StartedAt(start));
          ended_files = FilesBelow(folder.path());
          // Only what this run made its own: a log of an earlier run may still be completed.
          for (auto it = ended_files.begin(); it != ended_files.end();) {
            const bool others = before.count(it->first) && before.at(it->first) == it->second &&
                                it->first.find("DualTaskLogDL-") != std::string::npos;
            it = others ? ended_files.erase(it) : std::next(it);
          }
          break;
        }
        case Fate::Cut:
          PlayAndCut(folder.path(), StartedAt(start));
          break;
        case Fate::KilledInItsEnd:
          ASSERT_FALSE(PlayAndKillAtEnd(folder.path(), start, middle_of_end).empty());
          break;
      }
    }
    const std::string later_log = ended_files.count(kLatestLog) ? ended_files[kLatestLog] : "";

    for (const RecoveryOutcome& outcome : RecoverAll(folder.path())) {
      EXPECT_EQ(outcome.kind, RecoveryOutcome::Kind::Recovered) << outcome.summary;
      // The journal names the store the scripted start's handshake waits in.
      EXPECT_EQ(outcome.store, "QAV");
      EXPECT_EQ(outcome.start.size(), 15u);
    }
    const std::map<std::string, std::string> files = FilesBelow(folder.path());
    for (const char* name : kResultFiles) {
      SCOPED_TRACE(name);
      const std::string& text = files.at(name);
      EXPECT_EQ(Count(text, "Parameters."), static_cast<int>(c.runs.size()));
      // What an ended run wrote is still there, byte for byte, where it was.
      if (ended_files.count(name)) {
        EXPECT_EQ(text.rfind(ended_files[name], 0), 0u);
      }
    }
    // Each run's start once in the event file.
    std::vector<std::string> clocks = StartClocks(files.at(kResultFiles[0]));
    std::sort(clocks.begin(), clocks.end());
    EXPECT_EQ(std::unique(clocks.begin(), clocks.end()) - clocks.begin(),
              static_cast<std::ptrdiff_t>(c.runs.size()));

    // The dataset numbers the runs in the order of their starts, one row each in that order.
    const std::vector<std::pair<std::string, int>> scans = ScansRows(folder.path());
    ASSERT_EQ(scans.size(), c.runs.size());
    for (std::size_t i = 0; i < scans.size(); ++i) {
      EXPECT_EQ(scans[i].second, static_cast<int>(i) + 1) << scans[i].first;
      if (i > 0) {
        EXPECT_LT(scans[i - 1].first, scans[i].first);
      }
    }

    // Every run has its own log; the latest log is the latest start's, an ended run's untouched.
    const std::vector<std::string> own_logs = OwnLogs(folder.path());
    ASSERT_EQ(own_logs.size(), c.runs.size());
    EXPECT_EQ(files.at(kLatestLog), files.at(own_logs.back()));
    if (c.runs.back() == Fate::Ended) {
      EXPECT_EQ(files.at(kLatestLog), later_log);
    }
    for (const auto& [name, bytes] : ended_files) {
      if (name.rfind(kOwnLog, 0) == 0) {
        EXPECT_EQ(files.at(name), bytes);
      }
      // The dataset's files of an ended run are never replaced.
      if (name.find("/beh/") != std::string::npos) {
        EXPECT_EQ(files.at(name), bytes) << name;
      }
    }

    // A second call does nothing.
    EXPECT_TRUE(FindJournals(folder.path()).empty());
    EXPECT_TRUE(RecoverAll(folder.path()).empty());
    EXPECT_EQ(FilesBelow(folder.path()), files);
  }
}

// A run killed at any moment of its end, then the session played again to its end, then a
// recovery: the later run's blocks, log and dataset run stay byte for byte, and the killed run's
// missing blocks follow them, each whole, once. A block its end left cut short before the later
// run appended stays where it is (taking it out would move the later run's bytes); the log says so.
TEST(RecoveryAcrossRunsTest, ARunKilledInItsEndGoesAfterTheRunPlayedAgain) {
  TempFolder reference;
  const std::vector<std::string> moments = test::EndMoments(reference.path(), StartedAt(kNine));
  const std::map<std::string, std::string> alone = FilesBelow(reference.path());
  struct Kill {
    test::Stop stop;
    // The result files after the first that the kill left unwritten (all are written before
    // the end's first moment the hook tells of): each block is missing, not only unrecorded.
    bool later_files_unwritten = false;
  };
  std::vector<Kill> kills;
  for (int at = 1; at <= static_cast<int>(moments.size()); ++at) kills.push_back({{at}});
  const auto moment_of = [&moments](const char* name) {
    const auto at = std::find(moments.begin(), moments.end(), std::string("written ") + name);
    return at == moments.end() ? 0 : static_cast<int>(at - moments.begin()) + 1;
  };
  kills.push_back({{moment_of(kResultFiles[0])}, true});
  // Blocks cut short in the middle of their write, the later run's block right after them.
  kills.push_back({{moment_of(kResultFiles[0]), 5}});
  kills.push_back({{moment_of(kResultFiles[2]), 5}});

  for (const Kill& kill : kills) {
    const test::Stop& stop = kill.stop;
    ASSERT_GT(stop.stop_at, 0);
    TempFolder folder;
    const std::string said = test::PlayAndKill(folder.path(), StartedAt(kNine), stop);
    ASSERT_FALSE(said.empty());
    SCOPED_TRACE("killed after " + said + (stop.cut_bytes ? ", cut short" : "") +
                 (kill.later_files_unwritten ? ", the other files unwritten" : ""));
    if (kill.later_files_unwritten) {
      for (const char* name : {kResultFiles[1], kResultFiles[2], kResultFiles[3]}) {
        fs::remove(folder.path() + name);
      }
    }
    // The killed run's own log, when its end got to write it.
    const std::vector<std::string> killed_logs = OwnLogs(folder.path());
    const std::string killed_log = killed_logs.empty() ? "" : killed_logs.front();
    PlayToEnd(folder.path(), StartedAt(kNine + kMinute));
    const std::map<std::string, std::string> later = FilesBelow(folder.path());

    const std::vector<RecoveryOutcome> outcomes = RecoverAll(folder.path());
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].kind, RecoveryOutcome::Kind::Recovered) << outcomes[0].summary;
    const bool blocks_missing = kill.later_files_unwritten || stop.cut_bytes > 0;
    EXPECT_EQ(outcomes[0].summary.find("after a later run's block") != std::string::npos,
              blocks_missing)
        << outcomes[0].summary;
    const std::map<std::string, std::string> files = FilesBelow(folder.path());
    // The killed run's own log says what stayed where.
    const std::string own_log = files.at(OwnLogs(folder.path()).front());
    EXPECT_EQ(Count(own_log, "it stays there, the whole block follows"), stop.cut_bytes > 0 ? 1 : 0)
        << own_log;
    for (const char* name : kResultFiles) {
      SCOPED_TRACE(name);
      const std::string& text = files.at(name);
      // Nothing that was there moved; the killed run's block is there whole, once.
      EXPECT_EQ(text.rfind(later.at(name), 0), 0u);
      EXPECT_EQ(Count(text, alone.at(name)), 1);
      const bool part_left = stop.cut_bytes > 0 && said == std::string("written ") + name;
      EXPECT_EQ(Count(text, "Parameters."), part_left ? 3 : 2);
    }
    // The killed run keeps the dataset's first index and row, whenever its end was cut off.
    const std::vector<std::pair<std::string, int>> scans = ScansRows(folder.path());
    ASSERT_EQ(scans.size(), 2u);
    EXPECT_EQ(scans[0].second, 1);
    EXPECT_EQ(scans[1].second, 2);
    EXPECT_LT(scans[0].first, scans[1].first);
    // The later run's own log, the participant's latest log (the later run's), and every file of
    // the dataset (each is named only once whole) stay as they were.
    for (const auto& [name, bytes] : later) {
      const bool stays = (name.rfind(kOwnLog, 0) == 0 && name != killed_log) ||
                         name == kLatestLog || name.find("/beh/") != std::string::npos;
      if (stays) {
        EXPECT_EQ(files.at(name), bytes) << name;
      }
    }
    EXPECT_TRUE(FindJournals(folder.path()).empty());
  }
}

// A run killed once its end had written everything (at the report), then a file the journal
// records as written is changed: the recovery checks the disk, writes the block again where that
// is safe, and otherwise keeps the journal and names the file.
TEST(RecoveryAcrossRunsTest, FilesRecordedWrittenAreCheckedOnTheDisk) {
  TempFolder reference;
  PlayToEnd(reference.path(), StartedAt(kNine));
  const std::map<std::string, std::string> whole = FilesBelow(reference.path());
  const int last_moment = EndMomentCount(kNine);
  const std::string events = kResultFiles[0];

  const struct {
    const char* what;
    void (*change)(const std::string& path);
    bool recovered;
  } cases[] = {
      {"nothing changed", [](const std::string&) {}, true},
      {"deleted", [](const std::string& path) { fs::remove(path); }, true},
      {"cut back to nothing", [](const std::string& path) { fs::resize_file(path, 0); }, true},
      {"other bytes in its place",
       [](const std::string& path) {
         std::ofstream(path, std::ios::binary | std::ios::trunc) << "not the run's block\r\n";
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    ASSERT_FALSE(PlayAndKillAtEnd(folder.path(), kNine, last_moment).empty());
    c.change(folder.path() + events);
    const std::vector<RecoveryOutcome> outcomes = RecoverAll(folder.path());
    ASSERT_EQ(outcomes.size(), 1u);
    if (c.recovered) {
      EXPECT_EQ(outcomes[0].kind, RecoveryOutcome::Kind::Recovered) << outcomes[0].summary;
      for (const char* name : kResultFiles) {
        EXPECT_EQ(ReadFile(folder.path() + name), whole.at(name)) << name;
      }
      EXPECT_TRUE(FindJournals(folder.path()).empty());
    } else {
      EXPECT_EQ(outcomes[0].kind, RecoveryOutcome::Kind::Failed) << outcomes[0].summary;
      EXPECT_NE(outcomes[0].summary.find(events), std::string::npos) << outcomes[0].summary;
      EXPECT_EQ(FindJournals(folder.path()).size(), 1u);
      EXPECT_EQ(ReadFile(folder.path() + events), "not the run's block\r\n");
    }
  }
}

// The list of outputs begun, damaged or lost in a journal whose end had written every file: no
// file gets the run a second time, and the events are all recovered.
TEST(RecoveryAcrossRunsTest, ADamagedListOfOutputsNeverWritesTheRunTwice) {
  TempFolder reference;
  PlayToEnd(reference.path(), StartedAt(kNine));
  const int last_moment = EndMomentCount(kNine);

  const struct {
    const char* what;
    void (*damage)(std::string& bytes, std::size_t frame, std::size_t size);
  } cases[] = {
      {"a byte flipped", [](std::string& b, std::size_t at, std::size_t) { b[at + 12] ^= 1; }},
      {"dropped", [](std::string& b, std::size_t at, std::size_t size) { b.erase(at, size); }},
      {"its length cut", [](std::string& b, std::size_t at, std::size_t) { b[at] -= 3; }},
      // Nothing left of the end but the files on the disk: each is recognised by its last block.
      {"dropped with every output's record",
       [](std::string& b, std::size_t, std::size_t) {
         std::string kept = b.substr(0, kMark.size());
         for (const Frame& frame : Frames(b)) {
           if (frame.kind != kOutputsBegunFrame && frame.kind != kOutputDoneFrame) {
             kept += b.substr(frame.at, frame.size);
           }
         }
         b = kept;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    ASSERT_FALSE(PlayAndKillAtEnd(folder.path(), kNine, last_moment).empty());
    const std::vector<std::string> journals = FindJournals(folder.path());
    ASSERT_EQ(journals.size(), 1u);
    std::string bytes = ReadFile(journals[0]);
    // The frame of outputs begun: the first frame of its kind.
    std::size_t at = 0;
    std::size_t size = 0;
    for (const Frame& frame : Frames(bytes)) {
      if (frame.kind == kOutputsBegunFrame) {
        at = frame.at;
        size = frame.size;
        break;
      }
    }
    ASSERT_GT(size, 0u);
    c.damage(bytes, at, size);
    std::ofstream(journals[0], std::ios::binary | std::ios::trunc) << bytes;

    for (const RecoveryOutcome& outcome : RecoverAll(folder.path())) {
      EXPECT_NE(outcome.kind, RecoveryOutcome::Kind::Failed) << outcome.summary;
      EXPECT_NE(outcome.kind, RecoveryOutcome::Kind::Unreadable) << outcome.summary;
    }
    for (const char* name : kResultFiles) {
      const std::string text = ReadFile(folder.path() + name);
      EXPECT_EQ(Count(text, "Parameters."), 1) << name;
      EXPECT_EQ(text, ReadFile(reference.path() + name)) << name;
    }
  }
}

}  // namespace
}  // namespace dualtask::journal
