// A presented run recovered from its journal gets what its end would have written: every file's
// probe onsets at their frames' completions, and the frames table beside its log.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "export/standard_outputs.h"
#include "recording/journal/frame_rows_frame.h"
#include "recording/journal/journal_builder.h"
#include "recording/journal/presented_frames.h"
#include "recording/journal/recovery.h"
#include "recording/result_files_fixture.h"
#include "recording/run_names.h"

namespace dualtask::journal {
namespace {

namespace fs = std::filesystem;
using test::Fields;
using test::ReadFile;

// Far larger than the 1e-9 tolerance used below, so a recovery that wrote refresh times instead of
// completion times would fail the comparisons.
constexpr double kShownAfter = 0.0125;  // each probe's frame completed this long after its refresh

// Derives the presentation from the run's own events: each accepted probe adds one entry to
// `probes` and one to `frames`, so both lists have equal length and follow event order. A probe
// event at 2.0 s gets refresh onset 2.0 and onset 2.0125.
PresentedOnsets PresentedFor(const EventList& events) {
  PresentedOnsets onsets;
  onsets.presented = true;
  onsets.run_start_monotonic_ns = 5'000'000'000'000;
  // Records count from 1 up to and including `count`; slot 0 is not read.
  for (uint32_t k = 1; k <= events.count; ++k) {
    const EventRecord& e = events.records[k];
    // The filter on the event file's lines in the test below mirrors this one; the two must select
    // the same events or the counts differ.
    if (e.kind != '2' || e.probe.digit <= 0) continue;
    PresentedProbe probe;
    probe.refresh_onset_s = static_cast<double>(e.time);
    probe.onset_s = probe.refresh_onset_s + kShownAfter;
    probe.digit = e.probe.digit;
    probe.mode = "copy";
    onsets.probes.push_back(probe);
    FrameRow row;
    // The size is read before the row is added, so serials run 1, 2, 3 and so on.
    row.serial = static_cast<uint32_t>(onsets.frames.size() + 1);
    row.changes = kFrameProbeOn;
    row.run_s = probe.onset_s;
    // Uses the same base as `run_start_monotonic_ns`, which keeps the row's clock time and its
    // `run_s` in agreement.
    row.ust_ns = 5'000'000'000'000 + static_cast<uint64_t>(probe.onset_s * 1e9);
    onsets.frames.push_back(row);
  }
  return onsets;
}

TEST(RecoveryPresentedTest, TheRecoveredFilesHoldThePresentedOnsetsAndTheFramesTable) {
  const test::PlayedRun run = test::PlayRun(8, 4);
  const PresentedOnsets presented = PresentedFor(*run.events);
  // Keeps the comparisons below from passing on an empty list, and makes `probes[0]` valid.
  ASSERT_GE(presented.probes.size(), 3u);
  test::JournalBytes journal = test::RunJournalBytes(run.sources, *run.events, 40);
  journal.Add(EncodePresented(presented));
  journal.Add(EncodeFrameRows(presented));

  test::TempFolder folder;
  const std::string path = folder.path() + "07/Journal/07DL-20240101-090000.journal";
  fs::create_directories(fs::path(path).parent_path());
  // The temporary stream is closed at the end of this statement, so the bytes are on file before
  // the recovery opens it.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << journal.bytes;
  const RecoveryOutcome outcome =
      RecoverJournal(path, folder.path(), 45300.5, nullptr, StandardPostRunOutputs());
  ASSERT_EQ(outcome.kind, RecoveryOutcome::Kind::Recovered) << outcome.summary;

  // The event file's probe records, in their places, at the presented onsets.
  std::vector<double> probe_times;
  for (const std::string& line :
       test::Lines(ReadFile(folder.path() + "07/Events/07EventsDL.txt"))) {
    const std::vector<std::string> f = Fields(line);
    if (f.size() == 4 && f[2] == "2" && f[3] != "0") probe_times.push_back(std::stod(f[1]));
  }
  // Must stop the test on a mismatch, because the loop below indexes both lists with the same `i`.
  ASSERT_EQ(probe_times.size(), presented.probes.size());
  for (std::size_t i = 0; i < probe_times.size(); ++i) {
    EXPECT_NEAR(probe_times[i], presented.probes[i].onset_s, 1e-9) << i;
  }
  // The memory search file's onsets are the same.
  const std::vector<std::string> mem = test::Lines(ReadFile(folder.path() + "07/07MemDL.txt"));
  // Without this flag the test would pass when no row matches the filter.
  bool checked = false;
  for (const std::string& line : mem) {
    const std::vector<std::string> f = Fields(line);
    if (f.size() != 16 || f[0] != "1") continue;
    EXPECT_NEAR(std::stod(f[15]), presented.probes[0].onset_s, 1e-9);
    checked = true;
  }
  EXPECT_TRUE(checked);
  // The frames table, a row per journaled frame, and the dataset naming it.
  ResultSources started = run.sources;
  started.events = run.events.get();
  const std::string name = "07/Logs/07FramesDL-" + RunStartStamp(started) + ".tsv";
  const std::string table = ReadFile(folder.path() + name);
  // One newline for the heading and one per frame: three frames give four.
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'),
            static_cast<std::ptrdiff_t>(presented.frames.size() + 1));
  bool named = false;
  for (const auto& entry : fs::recursive_directory_iterator(folder.path() + "bids")) {
    if (entry.path().string().ends_with("_beh.json")) {
      named = ReadFile(entry.path().string()).find("\"FramesTable\": \"" + name + "\"") !=
              std::string::npos;
    }
  }
  EXPECT_TRUE(named);
}

}  // namespace
}  // namespace dualtask::journal
