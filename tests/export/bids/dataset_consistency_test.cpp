// The dataset and the lab's own files tell the same story: a whole headless session, then every
// trial of beh.tsv is checked against the memory search file, and the counts and score against
// its results report and the store.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "experiment/headless_session.h"
#include "params/parameter_store.h"
#include "recording/result_files_fixture.h"

namespace dualtask {
namespace {

namespace keys = params::keys;
using test::Fields;
using test::ReadFile;

struct Table {
  std::vector<std::string> header;
  std::vector<std::map<std::string, std::string>> rows;
};

Table ReadTsv(const std::string& text) {
  Table table;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::vector<std::string> fields = Fields(text.substr(start, end - start));
    start = end + 1;
    if (table.header.empty()) {
      table.header = fields;
      continue;
    }
    EXPECT_EQ(fields.size(), table.header.size());
    std::map<std::string, std::string> row;
    for (std::size_t i = 0; i < fields.size() && i < table.header.size(); ++i) {
      row[table.header[i]] = fields[i];
    }
    table.rows.push_back(row);
  }
  return table;
}

// The memory search file's table (after its "Trial" header line) and its report's values by label.
struct LegacyMemoryFile {
  Table table;
  std::map<std::string, std::string> report;
};

LegacyMemoryFile ReadLegacyMemoryFile(const std::string& text) {
  LegacyMemoryFile file;
  std::string tsv;
  bool in_table = false;
  for (const std::string& line : test::Lines(text)) {
    if (line.rfind("Trial\tClock time\tStim", 0) == 0) in_table = true;
    if (in_table) {
      tsv += line + "\n";
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::size_t first = line.find_first_not_of(' ');
    std::string label = line.substr(first, colon - first);
    while (!label.empty() && label.back() == ' ') label.pop_back();
    file.report[label] = line.substr(colon + 2);
  }
  file.table = ReadTsv(tsv);
  return file;
}

TEST(BidsDatasetConsistencyTest, TrialsCountsScoreAndResponseTimesAgreeWithTheLabsFiles) {
  HeadlessSettings settings;
  settings.exercise_duration = 0;
  settings.dual_task_duration = 60;
  settings.scripted_start = true;
  settings.seed = 5;
  HeadlessSession session(settings);
  // Answers at every point of the trial cycle, so that hits, misses, false alarms, rejections
  // and unanswered trials all occur; some come too early and are not counted.
  for (uint64_t r = 10; r < 6000; r += 71) {
    if (r > 3000 && r < 3700) continue;  // a few trials without an answer
    session.Schedule({0, r, HeadlessInput::Kind::KeyDown, (r / 71) % 2 == 0 ? 37 : 40});
    if (r % 3 == 0) session.Schedule({0, r + 30, HeadlessInput::Kind::KeyPress, '.'});
  }
  session.Start();
  ASSERT_TRUE(session.RunToEnd());

  const std::string folder = session.program_folder();
  Table beh = ReadTsv(ReadFile(folder + "bids/sub-07/beh/sub-07_task-dualtask_run-1_beh.tsv"));
  LegacyMemoryFile legacy = ReadLegacyMemoryFile(ReadFile(folder + "07/07Mem.txt"));
  ASSERT_GT(beh.rows.size(), 20u);
  ASSERT_EQ(beh.rows.size(), legacy.table.rows.size());

  std::map<std::string, int> classes;
  int response_times = 0;
  for (std::size_t i = 0; i < beh.rows.size(); ++i) {
    auto row = beh.rows[i];
    auto old = legacy.table.rows[i];
    SCOPED_TRACE("trial " + row["trial"]);
    ++classes[row["response_class"]];
    EXPECT_EQ(row["trial"], old["Index"]);
    EXPECT_EQ(row["response_class"], old["RC"]);
    EXPECT_EQ(row["score"], old["Score"]);
    EXPECT_EQ(row["nominal_score"], old["Nom"]);
    EXPECT_EQ(row["tracking_errors"], old["Track errors"]);
    EXPECT_NEAR(std::stod(row["onset"]), std::stod(old["Start"]), 1e-6);
    EXPECT_EQ(row["response"] == "n/a", row["response_class"] == "MISS2");
    if (old["RT"] == "?") {
      // The lab's file has no time for an unanswered trial, nor for a probe shown at time 0.
      EXPECT_TRUE(row["response_time"] == "n/a" || std::stod(row["onset"]) == 0.0);
      continue;
    }
    // The lab's file holds whole milliseconds, rounded down.
    const double milliseconds = std::stod(row["response_time"]) * 1000;
    const double legacy_ms = std::stod(old["RT"]);
    EXPECT_LE(legacy_ms, milliseconds + 1e-3);
    EXPECT_LT(milliseconds, legacy_ms + 1 + 1e-3);
    ++response_times;
  }
  EXPECT_GT(response_times, 10);

  const std::pair<const char*, const char*> counts[] = {
      {"HIT", "Hit (HIT)"},
      {"FA", "False alarm (FA)"},
      {"CR", "Correct Rejection (CR)"},
      {"MISS1", "Incorrect (MISS1)"},
      {"MISS2", "Missing (MISS2)"},
  };
  int trials = 0;
  for (const auto& [label, report_label] : counts) {
    EXPECT_EQ(std::to_string(classes[label]), legacy.report[report_label]) << label;
    EXPECT_GT(classes[label], 0) << label << " never occurred: the session does not test it";
    trials += classes[label];
  }
  EXPECT_EQ(std::to_string(trials), legacy.report["Trials done"]);
  EXPECT_EQ(legacy.report["Unclassified"], "0");

  // Every score recomputed: a point per right answer, one off per wrong one, two off per tracking
  // error so far; the final score with the run's tracking errors from the sidecar.
  int right = 0;
  int wrong = 0;
  for (auto& row : beh.rows) {
    const std::string& c = row["response_class"];
    (c == "HIT" || c == "CR" ? right : wrong) += 1;
    EXPECT_EQ(std::stoi(row["score"]), right - wrong - 2 * std::stoi(row["tracking_errors"]))
        << "trial " << row["trial"];
  }
  const std::string sidecar =
      ReadFile(folder + "bids/sub-07/beh/sub-07_task-dualtask_run-1_beh.json");
  const auto member = [&](const std::string& name) {
    const std::size_t at = sidecar.find("\"" + name + "\": ");
    EXPECT_NE(at, std::string::npos) << name;
    return at == std::string::npos ? -9999 : std::stoi(sidecar.substr(at + name.size() + 4));
  };
  const int final_score = right - wrong - 2 * member("TrackingErrors");
  EXPECT_EQ(member("Score"), final_score);
  EXPECT_EQ(legacy.report["Final score"], std::to_string(final_score));
  EXPECT_EQ(params::Read(keys::kResultsDualTaskScore), final_score);
  EXPECT_EQ(member("MemoryErrors"), wrong);
  // The report's last "Errors" line is the tracking task's.
  EXPECT_EQ(legacy.report["Errors"], std::to_string(member("TrackingErrors")));
}

}  // namespace
}  // namespace dualtask
