// Whole scripted sessions with a serial marker output on a pseudo-terminal: what a recorder would
// receive, compared with the session's own event list and the dataset's event file.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "experiment/headless_session.h"
#include "params/parameter_store.h"
#include "platform/trigger/pty_pair.h"
#include "platform/trigger/trigger_output_factory.h"
#include "recording/log.h"
#include "trigger/marker_link.h"

namespace dualtask::trigger {
namespace {

namespace keys = params::keys;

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
    if (name.size() >= ending.size() && name.compare(name.size() - ending.size(), ending.size(),
                                                     ending) == 0) {
      return entry.path();
    }
  }
  return {};
}

std::vector<EventRow> ReadEventRows(const std::filesystem::path& path) {
  std::istringstream text(ReadFile(path));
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

  // Plays the session; `between` runs after `refreshes` refreshes of the real run.
  void Play(uint64_t refreshes = 0, const std::function<void()>& between = nullptr) {
    session_ = std::make_unique<HeadlessSession>(settings_);
    params::Write(keys::kTriggerOutput, "serial");
    params::Write(keys::kTriggerPort, pty_.slave_path());
    session_->Schedule(settings_inputs_);
    session_->Start();
    if (between) {
      while (session_->RunsStarted() < 2 || session_->RefreshesInRun() < refreshes) {
        session_->Refresh();
      }
      between();
    }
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
  const std::filesystem::path events = FindFile(session_->program_folder() + "bids", "_events.tsv");
  ASSERT_FALSE(events.empty());
  const std::vector<EventRow> rows = ReadEventRows(events);

  // The real run's markers are the last bytes the recorder got, after the exercise run's.
  std::vector<int> bytes = pty_.Read(100000, std::chrono::milliseconds(500));
  ASSERT_GE(bytes.size(), rows.size());
  ASSERT_EQ(bytes[0], 11);  // the exercise run's start
  const std::vector<int> real(bytes.end() - static_cast<std::ptrdiff_t>(rows.size()), bytes.end());
  std::vector<int> values;
  for (const EventRow& row : rows) values.push_back(row.value);
  EXPECT_EQ(real, values);
  EXPECT_EQ(*(bytes.end() - static_cast<std::ptrdiff_t>(rows.size()) - 1), 12);

  // One marker per probe and per answer of the event list, at the times the list recorded.
  const EventList& list = session_->state().event_list;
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
  const std::filesystem::path events = FindFile(session_->program_folder() + "bids", "_events.tsv");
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
  EXPECT_EQ(session_->state().SecondsElapsed, 12);
}

}  // namespace
}  // namespace dualtask::trigger
