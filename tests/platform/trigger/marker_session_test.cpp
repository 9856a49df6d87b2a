// Whole scripted sessions with a serial marker output on a pseudo-terminal: what a recorder would
// receive, compared with the session's own event list and the dataset's event file.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/log.h"
#include "experiment/headless_session.h"
#include "export/bids/marker_events.h"
#include "export/standard_outputs.h"
#include "params/parameter_store.h"
#include "platform/trigger/pty_pair.h"
#include "platform/trigger/trigger_output_factory.h"
#include "recording/journal/recovery.h"
#include "recording/result_files_fixture.h"
#include "support/session_parts.h"
#include "trigger/marker_link.h"

namespace dualtask::trigger {
namespace {

namespace keys = params::keys;

// The event files of the real run and of the exercise run before it.
constexpr const char* kRunEvents = "_task-dualtask_run-1_events.tsv";
constexpr const char* kExerciseEvents = "_task-dualtask_acq-exercise_run-1_events.tsv";

struct EventRow {
  std::string onset;
  int value = 0;
  std::string trial_type;
  int sent = 0;
};

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::filesystem::path FindFile(const std::string& folder, const std::string& ending) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.size() >= ending.size() &&
        name.compare(name.size() - ending.size(), ending.size(), ending) == 0) {
      return entry.path();
    }
  }
  return {};
}

// The marker rows of an event table (a run's task rows have no "sent"), in the marker table's own
// columns: the same text the exercise run's table and the recorder's account give.
std::string MarkerLines(const std::string& table) {
  std::istringstream text(table);
  std::string kept;
  for (std::string line; std::getline(text, line);) {
    std::vector<std::string> cells;
    std::istringstream fields(line);
    for (std::string cell; std::getline(fields, cell, '\t');) cells.push_back(cell);
    if (cells.size() == 8) {  // the exercise's table: markers only
      kept += line + "\n";
    } else if (cells.size() == 9 && cells[4] != "n/a") {
      kept += line.substr(0, line.rfind('\t')) + "\n";
    }
  }
  return kept;
}

std::vector<EventRow> ReadEventRows(const std::filesystem::path& path) {
  std::istringstream text(MarkerLines(ReadFile(path)));
  std::string line;
  std::getline(text, line);
  EXPECT_EQ(line, "onset\tduration\tvalue\ttrial_type\tsent\twrite_time\twrite_clock\tdelay");
  std::vector<EventRow> rows;
  while (std::getline(text, line)) {
    std::istringstream cells(line);
    EventRow row;
    std::string duration;
    cells >> row.onset >> duration >> row.value >> row.trial_type >> row.sent;
    rows.push_back(row);
  }
  return rows;
}

class MarkerSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty_.ok());
    settings_.exercise_duration = 4;
    settings_.dual_task_duration = 12;
    settings_.scripted_start = true;
    settings_.onsets = &link_;
    // Answers in both runs: some in the answer window, some too early or a second time.
    for (int run = 0; run < 2; ++run) {
      for (uint64_t r = 20; r < 1200; r += 37) {
        settings_inputs_.push_back({run, r, HeadlessInput::Kind::KeyPress, r % 2 ? '.' : 'n'});
      }
    }
  }

  // Plays the session up to `refreshes` refreshes into the real run.
  void PlayInto(uint64_t refreshes) {
    session_ = std::make_unique<HeadlessSession>(settings_);
    params::Write(keys::kTriggerOutput, "serial");
    params::Write(keys::kTriggerPort, pty_.slave_path());
    session_->Schedule(settings_inputs_);
    session_->Start();
    while (session_->RunsStarted() < 2 || session_->RefreshesInRun() < refreshes) {
      session_->Refresh();
    }
  }

  // Plays the session; `between` runs after `refreshes` refreshes of the real run.
  void Play(uint64_t refreshes = 0, const std::function<void()>& between = nullptr) {
    PlayInto(refreshes);
    if (between) between();
    ASSERT_TRUE(session_->RunToEnd());
  }

  PtyPair pty_;
  MarkerLink link_{[](const TriggerSettings& settings, std::string* reason) {
    return OpenTriggerOutput(settings, reason);
  }};
  HeadlessSettings settings_;
  std::vector<HeadlessInput> settings_inputs_;
  std::unique_ptr<HeadlessSession> session_;
};

TEST_F(MarkerSessionTest, TheRecorderGetsOneMarkerPerOnsetInOrderAsTheEventFileSays) {
  Play();
  const std::filesystem::path events = FindFile(session_->program_folder() + "bids", kRunEvents);
  ASSERT_FALSE(events.empty());
  const std::vector<EventRow> rows = ReadEventRows(events);
  const std::vector<EventRow> exercise_rows =
      ReadEventRows(FindFile(session_->program_folder() + "bids", kExerciseEvents));

  // The recorder got the exercise run's markers, then the real run's, and nothing else.
  std::vector<int> bytes = pty_.Read(100000, std::chrono::milliseconds(500));
  std::vector<int> values;
  for (const EventRow& row : exercise_rows) values.push_back(row.value);
  for (const EventRow& row : rows) values.push_back(row.value);
  EXPECT_EQ(bytes, values);
  ASSERT_FALSE(exercise_rows.empty());
  EXPECT_EQ(exercise_rows.front().value, 11);
  EXPECT_EQ(exercise_rows.back().value, 12);

  // One marker per probe and per answer of the event list, at the times the list recorded.
  const EventList& list = session_->events();
  std::vector<std::string> probe_onsets;
  std::size_t answers = 0;
  for (uint32_t k = 1; k <= list.count; ++k) {
    const EventRecord& e = list.records[k];
    if (e.kind == '2' && e.probe.digit != 0) {
      char text[32];
      std::snprintf(text, sizeof text, "%.6f", static_cast<double>(e.time));
      probe_onsets.emplace_back(text);
    }
    if (e.kind == 'K') ++answers;
  }
  std::vector<std::string> probe_rows;
  std::size_t answer_rows = 0;
  std::size_t not_counted = 0;
  for (const EventRow& row : rows) {
    EXPECT_EQ(row.sent, 1);
    if (row.trial_type.rfind("probe_", 0) == 0) {
      probe_rows.push_back(row.onset);
      EXPECT_EQ(row.value, row.trial_type == "probe_in_set" ? 31 : 32);
    }
    if (row.trial_type.rfind("answer_", 0) == 0) ++answer_rows;
    if (row.trial_type == "answer_not_counted") ++not_counted;
  }
  EXPECT_EQ(probe_rows, probe_onsets);
  EXPECT_EQ(answer_rows, answers);
  EXPECT_GT(not_counted, 0u);
  EXPECT_LT(not_counted, answers);
  EXPECT_EQ(rows.front().trial_type, "run_start");
  EXPECT_EQ(rows.back().trial_type, "run_end");
  const std::string stem = events.string().substr(0, events.string().size() - 11);
  EXPECT_NE(ReadFile(stem + "_beh.json").find("\"MarkersNotSent\": 0"), std::string::npos);
}

TEST_F(MarkerSessionTest, APortClosedDuringTheRunIsLoggedOnceAndItsLostMarkersCounted) {
  Play(300, [&] { pty_.CloseMaster(); });
  const std::string log = LogText();
  const std::string line = "failed during the run";
  const std::size_t first = log.find(line);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(line, first + 1), std::string::npos) << log;
  EXPECT_NE(log.find(" not sent"), std::string::npos) << log;
  const std::filesystem::path events = FindFile(session_->program_folder() + "bids", kRunEvents);
  ASSERT_FALSE(events.empty());
  const std::vector<EventRow> rows = ReadEventRows(events);
  std::size_t not_sent = 0;
  for (const EventRow& row : rows) not_sent += row.sent == 0 ? 1 : 0;
  EXPECT_GT(not_sent, 0u);
  EXPECT_EQ(rows.back().sent, 0);
  const std::string stem = events.string().substr(0, events.string().size() - 11);
  const std::string sidecar = ReadFile(stem + "_beh.json");
  EXPECT_NE(sidecar.find("\"MarkersNotSent\": " + std::to_string(not_sent)), std::string::npos)
      << sidecar;
  EXPECT_NE(ReadFile(stem + "_events.json").find(" " + std::to_string(not_sent) + " not sent."),
            std::string::npos);
  // The run went on to its end and wrote its results.
  EXPECT_EQ(SessionParts(session_->experiment()).tracking.updates.seconds_elapsed, 12);
}

// A run cut off part-way (the program gone without its end) is recovered with the event files its
// end would have written: the real run's markers up to the cut, each as it went out or not, and
// the exercise run's.
TEST_F(MarkerSessionTest, ACutOffRunIsRecoveredWithItsMarkerEventFiles) {
  test::TempFolder folder;
  settings_.program_folder = folder.path();
  // The port goes part-way: the markers after it are journaled as not sent.
  PlayInto(300);
  ASSERT_TRUE(link_.sender()->Drain(std::chrono::seconds(2)));
  pty_.CloseMaster();
  while (session_->RefreshesInRun() < 600) session_->Refresh();
  ASSERT_TRUE(link_.sender()->Drain(std::chrono::seconds(2)));
  session_.reset();
  const RunMarkers expected = link_.FinishRun();
  ASSERT_GT(expected.rows.size(), 10u);
  ASSERT_GT(expected.not_sent, 0u);
  ASSERT_LT(expected.not_sent, expected.rows.size());
  ASSERT_GT(expected.exercise_rows.size(), 5u);

  const std::vector<std::string> kept = journal::UnfinishedJournals(folder.path());
  ASSERT_EQ(kept.size(), 1u);
  const journal::RecoveryOutcome outcome =
      journal::RecoverJournal(kept[0], folder.path(), 45300.5, nullptr, StandardPostRunOutputs());
  ASSERT_EQ(outcome.kind, journal::RecoveryOutcome::Kind::Recovered) << outcome.summary;
  const std::filesystem::path events = FindFile(folder.path() + "bids", kRunEvents);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(MarkerLines(ReadFile(events)), bids::MarkerEventTable(expected.rows));
  EXPECT_EQ(ReadFile(FindFile(folder.path() + "bids", kExerciseEvents)),
            bids::MarkerEventTable(expected.exercise_rows));
  const std::string stem = events.string().substr(0, events.string().size() - 11);
  EXPECT_NE(
      ReadFile(stem + "_events.json").find(" " + std::to_string(expected.not_sent) + " not sent."),
      std::string::npos);
}

}  // namespace
}  // namespace dualtask::trigger
