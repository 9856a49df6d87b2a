// Recovery from journals that were damaged or made by hand: every intact event reaches the files,
// the log counts what was lost, and a journal that names anything beyond its own run's files
// touches nothing at all.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "export/standard_outputs.h"
#include "recording/journal/damage_words.h"
#include "recording/journal/journal_builder.h"
#include "recording/journal/recovery.h"
#include "recording/result_files_fixture.h"

namespace dualtask::journal {
namespace {

namespace fs = std::filesystem;
using test::JournalBytes;
using test::ReadFile;
using test::TempFolder;

constexpr DateTime kRecoveryTime = 45300.5;

const test::PlayedRun& PlayedOnce() {
  static const test::PlayedRun run = test::PlayRun(20, 5);
  return run;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Every file below `folder` (journals included) with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files[entry.path().string()] = ReadFile(entry.path().string());
  }
  return files;
}

std::size_t EventLineCount(const std::string& events_file) {
  std::size_t count = 0;
  for (const std::string& line : test::Lines(events_file)) {
    if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])) &&
        line.find('\t') != std::string::npos) {
      ++count;
    }
  }
  return count;
}

TEST(RecoveryDamageTest, DamagedJournalGivesEveryIntactEventAndIsKeptAside) {
  const test::PlayedRun& run = PlayedOnce();
  const uint32_t batch = 25;
  const JournalBytes intact = test::RunJournalBytes(run.sources, *run.events, batch);
  const std::vector<std::size_t> event_frames = intact.FramesOf(kEventsFrame);
  ASSERT_GT(event_frames.size(), 12u);

  TempFolder folder;
  const std::string path = folder.path() + "07/Journal/07DL-20240101-090000.journal";
  std::string bytes = intact.bytes;
  // Three frames of events damaged in their payloads.
  for (const std::size_t index : {2u, 5u, 9u}) {
    bytes[intact.starts[event_frames[index]] + 30] ^= 0x01;
  }
  WriteBytes(path, bytes);

  const RecoveryOutcome outcome =
      RecoverJournal(path, folder.path(), kRecoveryTime, nullptr, StandardPostRunOutputs());
  EXPECT_EQ(outcome.kind, RecoveryOutcome::Kind::Damaged) << outcome.summary;
  EXPECT_EQ(EventLineCount(ReadFile(folder.path() + "07/Events/07EventsDL.txt")),
            run.events->count - 3 * batch);
  const std::string log = ReadFile(folder.path() + "07/Logs/07DualTaskLog.txt");
  EXPECT_NE(log.find("3 damaged frames were skipped"), std::string::npos) << log;
  EXPECT_NE(log.find(std::to_string(batch) + " events between"), std::string::npos) << log;
  // Kept aside, where the log says, and no longer taken for an unfinished run.
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::exists(path + ".damaged"));
  EXPECT_NE(log.find(path + ".damaged"), std::string::npos) << log;
  EXPECT_TRUE(UnfinishedJournals(folder.path()).empty());
}

// The frames of `journal` from `from` up to (not with) `to`, as bytes.
std::string FrameBytes(const JournalBytes& journal, std::size_t from, std::size_t to) {
  const std::size_t end = to < journal.starts.size() ? journal.starts[to] : journal.bytes.size();
  return journal.bytes.substr(journal.starts[from], end - journal.starts[from]);
}

// The line of the recovered log that counts what was recovered, skipped and lost.
std::string CountsLine(const std::string& log) {
  for (const std::string& line : test::Lines(log)) {
    if (line.rfind("Counted: ", 0) == 0) return line;
  }
  return {};
}

// Each kind of damage a real journal can suffer, and the recovered log's one line that counts it.
TEST(RecoveryDamageTest, TheLogCountsWhatWasRecoveredSkippedAndLostInOneLine) {
  const test::PlayedRun& run = PlayedOnce();
  const uint32_t batch = 25;
  const JournalBytes intact = test::RunJournalBytes(run.sources, *run.events, batch);
  const std::vector<std::size_t> e = intact.FramesOf(kEventsFrame);
  const std::size_t frames = intact.starts.size();
  const std::string n = std::to_string(run.events->count);
  const uint32_t last_batch = run.events->count - (static_cast<uint32_t>(e.size()) - 1) * batch;
  const std::string before_last = std::to_string(run.events->count - last_batch);
  const std::string mark(kMark);

  std::string flipped = intact.bytes;
  for (const std::size_t index : {2u, 5u, 9u}) flipped[intact.starts[e[index]] + 30] ^= 0x01;
  const struct {
    const char* what;
    std::string bytes;
    std::string line;
  } cases[] = {
      {"intact", intact.bytes,
       "Counted: " + n + " events recovered; 0 damaged frames skipped; 0 events lost."},
      {"three payloads damaged", flipped,
       "Counted: " + std::to_string(run.events->count - 3 * batch) +
           " events recovered; 3 damaged frames skipped; 75 events lost."},
      {"a frame of events twice",
       mark + FrameBytes(intact, 0, e[4]) + FrameBytes(intact, e[3], frames),
       "Counted: " + n +
           " events recovered; 0 damaged frames skipped, 1 frame found twice dropped; 0 events "
           "lost."},
      {"two frames of events swapped",
       mark + FrameBytes(intact, 0, e[3]) + FrameBytes(intact, e[4], e[4] + 1) +
           FrameBytes(intact, e[3], e[4]) + FrameBytes(intact, e[4] + 1, frames),
       "Counted: " + n + " events recovered; 0 damaged frames skipped; 0 events lost."},
      {"cut off in its last frame of events", intact.bytes.substr(0, intact.starts[e.back()] + 40),
       "Counted: " + before_last + " events recovered; 1 damaged frame skipped; any events after " +
           RunSeconds(run.events->records[run.events->count - last_batch].time) + " s lost."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    const std::string path = folder.path() + "07/Journal/07DL-20240101-090000.journal";
    WriteBytes(path, c.bytes);
    const RecoveryOutcome outcome =
        RecoverJournal(path, folder.path(), kRecoveryTime, nullptr, StandardPostRunOutputs());
    EXPECT_NE(outcome.kind, RecoveryOutcome::Kind::Unreadable) << outcome.summary;
    EXPECT_EQ(CountsLine(ReadFile(folder.path() + "07/Logs/07DualTaskLog.txt")), c.line);
  }
}

// A header damaged, lost, cut or found twice costs only what it held: every event is recovered
// into the participant's own files, the facts the journal's name gives are taken from it, and
// the log names what was read from the damaged frame and what is not known.
TEST(RecoveryDamageTest, ADamagedHeaderCostsOnlyTheFactsItHeld) {
  const test::PlayedRun& run = PlayedOnce();
  const JournalBytes intact = test::RunJournalBytes(run.sources, *run.events, 25);
  const std::size_t header_end = intact.starts[1];
  const std::string header = intact.bytes.substr(intact.starts[0], header_end - intact.starts[0]);
  const std::string mark(kMark);
  const auto flipped_in = [&](const std::string& line) {
    std::string bytes = intact.bytes;
    bytes[bytes.find(line, intact.starts[0]) + line.size() - 2] ^= 0x01;
    return bytes;
  };
  std::string length_cut = intact.bytes;
  length_cut[intact.starts[0]] ^= 0x10;
  std::string kind_flipped = intact.bytes;
  kind_flipped[intact.starts[0] + 8] ^= 0x01;

  const struct {
    const char* what;
    std::string bytes;
    const char* said;  // in the log
    bool same_files;   // the result files as from the intact journal
  } cases[] = {
      {"a byte flipped in a log line", flipped_in("log=Dual task session started\n"),
       "read from what was left of it", true},
      {"a byte flipped in a value", flipped_in("\ngain="), "gain", false},
      {"its length damaged", length_cut, "read from what was left of it", true},
      {"its kind damaged", kind_flipped, "read from what was left of it", true},
      {"lost", mark + intact.bytes.substr(header_end), "not known, the result files give", false},
      {"found twice",
       intact.bytes.substr(0, intact.starts[2]) + header + intact.bytes.substr(intact.starts[2]),
       "The header was found 2 times", true},
  };
  TempFolder reference;
  const std::string name = "07/Journal/07DL-20240101-090000.journal";
  WriteBytes(reference.path() + name, intact.bytes);
  RecoverJournal(reference.path() + name, reference.path(), kRecoveryTime, nullptr,
                 StandardPostRunOutputs());
  const std::string events = "07/Events/07EventsDL.txt";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    WriteBytes(folder.path() + name, c.bytes);
    const RecoveryOutcome outcome = RecoverJournal(
        folder.path() + name, folder.path(), kRecoveryTime, nullptr, StandardPostRunOutputs());
    EXPECT_EQ(outcome.kind, RecoveryOutcome::Kind::Damaged) << outcome.summary;
    EXPECT_EQ(EventLineCount(ReadFile(folder.path() + events)), run.events->count);
    if (c.same_files) {
      EXPECT_EQ(ReadFile(folder.path() + events), ReadFile(reference.path() + events));
    }
    const std::string log = ReadFile(folder.path() + "07/Logs/07DualTaskLog.txt");
    EXPECT_NE(log.find(c.said), std::string::npos) << log;
    EXPECT_EQ(CountsLine(log).rfind(
                  "Counted: " + std::to_string(run.events->count) + " events recovered;", 0),
              0u)
        << log;
  }
}

// Journals with valid checksums that reach beyond their run: each is refused, renamed aside, and
// every file below the program folder (a file of another participant among them) stays as it
// was. An earlier build removed a file that such a ledger named.
TEST(RecoveryDamageTest, JournalNamingOtherFilesIsRefusedAndTouchesNothing) {
  const test::PlayedRun& run = PlayedOnce();
  TempFolder folder;
  const std::string header = EncodeHeader(run.sources, {});
  const std::string events = test::EventsPayload(1, 50, &run.events->records[1]);
  const std::string victim = folder.path() + "08/08Track.txt";
  WriteBytes(victim, "another participant's results\r\n");
  WriteBytes(folder.path() + "07/07TrackDL.txt", "an earlier run of 07\r\n");

  OutputsBegun foreign_plan;
  foreign_plan.now = 45292.4;
  foreign_plan.outputs = {{"08/08Track.txt", true, 0}};
  std::vector<ResultFileRecord> foreign_ledger = {{victim, false, false, 0}};
  std::vector<ResultFileRecord> outside_ledger = {{"/etc/hostname", false, true, 0}};
  ResultSources other_user = run.sources;
  other_user.user_id = "08";

  const struct {
    const char* what;
    std::string user_folder;  // where the journal lies
    std::vector<std::string> frames;
  } cases[] = {
      {"a plan naming another participant's file",
       "07",
       {header, events, EncodeOutputsBegun(foreign_plan)}},
      {"a completed output naming a path outside",
       {"07"},
       {header, events, EncodeOutputDone({"../../outside.txt", 0, 0, 0})}},
      {"a place taken by an output the run has not",
       "07",
       {header, events, EncodeOutputPlace({"../../bids", 1})}},
      {"an earlier build's ledger naming another participant's file",
       "07",
       {header, events, EncodeWritten(foreign_ledger)}},
      {"an earlier build's ledger naming a system file",
       "07",
       {header, events, EncodeWritten(outside_ledger)}},
      {"a journal in another participant's folder", "07", {EncodeHeader(other_user, {}), events}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    JournalBytes journal;
    for (const std::string& frame : c.frames) journal.Add(frame);
    const std::string path = folder.path() + c.user_folder + "/Journal/forged.journal";
    WriteBytes(path, journal.bytes);
    std::map<std::string, std::string> before = Snapshot(folder.path());
    before.erase(path);

    const RecoveryOutcome outcome =
        RecoverJournal(path, folder.path(), kRecoveryTime, nullptr, StandardPostRunOutputs());
    EXPECT_EQ(outcome.kind, RecoveryOutcome::Kind::Unreadable) << outcome.summary;
    EXPECT_NE(outcome.summary.find("refused"), std::string::npos) << outcome.summary;
    std::map<std::string, std::string> after = Snapshot(folder.path());
    ASSERT_EQ(after.count(path + ".damaged"), 1u);
    after.erase(path + ".damaged");
    EXPECT_EQ(after, before);
    fs::remove(path + ".damaged");
  }
}

}  // namespace
}  // namespace dualtask::journal
