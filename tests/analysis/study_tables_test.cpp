/*
 * Checks how a folder of result files becomes study runs and then tab-separated tables. The
 * fixture copies recorded files, appends a second, simulated block to them and adds a small
 * dataset that describes only that block. The tests read the folder with ReadStudyRuns, and the
 * second passes the runs on to BuildStudyTables. The two blocks thus differ in what is known about
 * them, which shows where a value is filled in and where NA stands.
 */
#include "analysis/study_tables.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/study_runs.h"
#include "recording/result_files_fixture.h"

namespace dualtask::analysis {
namespace {

namespace fs = std::filesystem;

// A final newline adds no empty last line, so the sizes checked below count real rows. A carriage
// return would stay in its line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Binary mode keeps the \r\n of the result files as written, and app creates a file that is not
// there yet. The temporary stream closes at the end of the statement, so the text is on disk
// before anything reads it.
void Append(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

// A recorded run repeated by a simulated participant (a second block of the same files, marked),
// the repeat named by the dataset's scans table with its presented probes.
class StudyTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(std::string(DUALTASK_TEST_DATA) + "/recording/golden", folder_.path(),
             fs::copy_options::recursive);
    // Both files of the run need the second block, as the events and the memory search results are
    // recorded separately.
    for (const char* file : {"07/Events/07T3EventsDL.txt", "07/07T3MemDL.txt"}) {
      // The name is joined without a slash, which relies on the folder's path ending in one.
      const std::string path = folder_.path() + file;
      std::string block = test::ReadFile(path);
      const std::size_t digits = block.find("  Memory search digits");
      // The find gives the end of the digits line, and the + 1 puts the new line directly below
      // it, still inside the block's header. Without this mark the copy would equal the first
      // block.
      block.insert(block.find('\n', digits) + 1,
                   "  Simulated           : yes, a simulated participant (dualtask-sim), not a "
                   "person\r\n");
      Append(path, "\r\n" + block);
    }
    const std::string subject = folder_.path() + "bids/sub-07/";
    fs::create_directories(subject + "beh");
    // The row ties legacy run 3, stem 07T3, tag DL, block 2 to the dataset's run 4. The two run
    // numbers differ on purpose, so a mix-up of them shows.
    Append(subject + "sub-07_scans.tsv",
           "filename\tacq_time\tsimulated\tlegacy_run\tlegacy_stem\tlegacy_tag\tlegacy_block\n"
           "beh/sub-07_task-dualtask_run-4_beh.tsv\t2024-02-29T09:05:03.042000\tyes\t3\t07T3\tDL\t"
           "2\n");
    // The three refreshes_late values cover a count above zero, a missing one and a plain zero.
    Append(subject + "beh/sub-07_task-dualtask_run-4_beh.tsv",
           "trial\tonset\trefreshes_late\n1\t0.5\t2\n2\t2.8\tn/a\n3\t5.1\t0\n");
  }
  // GoogleTest builds a new fixture for each test, so each starts from its own copy of the files.
  test::TempFolder folder_;
};

TEST_F(StudyTablesTest, EveryBlockIsARunLinkedToItsDatasetRun) {
  const std::vector<StudyRun> runs = ReadStudyRuns(folder_.path());
  // An ASSERT, as the lines below index both runs.
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].block, 1);
  EXPECT_FALSE(runs[0].simulated);
  // The scans table names block 2 only, so the first block has no dataset run.
  EXPECT_FALSE(runs[0].dataset);
  EXPECT_EQ(runs[1].block, 2);
  EXPECT_TRUE(runs[1].simulated);
  // Stops the test before the dereference below when the link is missing.
  ASSERT_TRUE(runs[1].dataset);
  EXPECT_EQ(runs[1].dataset->run, 4);
  EXPECT_EQ(runs[1].scores.size(), 3u);
}

TEST_F(StudyTablesTest, TablesHoldEveryTrialSecondAndRunWithNAForWhatIsMissing) {
  const StudyTables tables = BuildStudyTables(ReadStudyRuns(folder_.path()));
  const std::vector<std::string> trials = Lines(tables.trials);
  // Two blocks of three trials and a header make 7 lines: rows 1 to 3 are the first block, 4 to 6
  // the simulated one.
  ASSERT_EQ(trials.size(), 7u);  // a header and the memory search file's 2 x 3 rows
  EXPECT_EQ(trials[0],
            "participant\tsession\trun_number\tblock\tbids_run\tsimulated\ttrial\tonset\tprobe\t"
            "in_set\tresponse\trt\trt_ms\tclass\tnominal_score\tscore\ttracking_errors\t"
            "refreshes_late");
  // The reaction time of 0.734567 s stands beside 734 ms, not 735: the milliseconds are cut, not
  // rounded. The NA values are bids_run and refreshes_late, which need a dataset run.
  EXPECT_EQ(trials[1],
            "07\tNA\t3\t1\tNA\t0\t1\t0.500000\t4\t1\tyes\t0.734567\t734\tHIT\t1\t1\t1\tNA");
  // A missed trial has no response and no reaction time; its probe is the digit shown, which the
  // memory search file writes as 0.
  EXPECT_EQ(trials[2], "07\tNA\t3\t1\tNA\t0\t2\t2.812500\t7\t0\tNA\tNA\tNA\tMISS2\t2\t0\t1\tNA");
  EXPECT_TRUE(trials[4].starts_with("07\tNA\t3\t2\t4\t1\t1\t0.500000\t4\t")) << trials[4];
  // The 2 is the first refreshes_late value of the dataset's file, which the first block's rows
  // have as NA.
  EXPECT_TRUE(trials[4].ends_with("\t2"));

  const std::vector<std::string> runs = Lines(tables.runs);
  ASSERT_EQ(runs.size(), 3u);
  std::vector<std::string> header;
  std::vector<std::string> second;
  // Looping on good() keeps an empty last cell: after a final tab the stream is still good, so one
  // more cell is added. A loop on getline itself would drop it and the column counts could differ.
  for (std::istringstream in(runs[0]); in.good();)
    header.emplace_back(), std::getline(in, header.back(), '\t');
  for (std::istringstream in(runs[2]); in.good();)
    second.emplace_back(), std::getline(in, second.back(), '\t');
  ASSERT_EQ(header.size(), second.size());
  // Looks cells up by column name, so a new or moved column does not break these checks. A missing
  // column gives a text that no expected value equals.
  const auto cell = [&](const std::string& column) {
    for (std::size_t i = 0; i < header.size(); ++i) {
      if (header[i] == column) return second[i];
    }
    return std::string("<no column>");
  };
  EXPECT_EQ(cell("start_time"), "2024-02-29T09:05:03.042000");
  EXPECT_EQ(cell("trials"), "3");
  EXPECT_EQ(cell("in_set_trials"), "1");
  EXPECT_EQ(cell("hit_rate"), "1.000000");
  EXPECT_EQ(cell("false_alarm_rate"), "0.000000");
  // An even number of times gives the mean of the middle two: (734 + 500) / 2 = 617.0.
  EXPECT_EQ(cell("median_rt_ms"), "617.0");  // of 734 and 500; the MISS2 has none
  // Counts probes, not refreshes: of 2, n/a and 0 only the first is above zero, so the result is 1
  // and not 2.
  EXPECT_EQ(cell("probes_late"), "1");
  EXPECT_EQ(cell("missed_refreshes"), "NA");  // the saved log is not this run's

  EXPECT_EQ(Lines(tables.seconds)[0],
            "participant\tsession\trun_number\tblock\tbids_run\tsimulated\tsecond\ttime\taae\t"
            "rms\terrors\tsamples");
  // The quotes are part of the search, so "rt_ms" has to occur as a whole name and is not
  // satisfied by median_rt_ms.
  for (const char* column : {"\"trials.tsv\"", "\"rt_ms\"", "\"Units\": \"ms\"", "\"hit_rate\"",
                             "\"seconds.tsv\"", "\"runs.tsv\""}) {
    EXPECT_NE(tables.codebook.find(column), std::string::npos) << column;
  }
}

}  // namespace
}  // namespace dualtask::analysis
