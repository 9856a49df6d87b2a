/*
 * Checks the text of the report, the tracking and memory tables and the event list field by field.
 * A test builds a list of events in memory with EventListBuilder, or fills in ResultSources, and
 * hands one writer function to BlockLines, which runs it on a real file and gives back the lines.
 * TableRows then cuts these into fields, so a failure names the row that differs. Events are added
 * in the order the writers are to walk them, and that order, not the times alone, decides which
 * probe a result belongs to.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recording/result_files_fixture.h"

namespace dualtask {
namespace {

using test::Clock;
using test::Fields;
using test::Lines;

// Writes one block with `write` into a fresh file and returns its lines.
template <typename Write>
std::vector<std::string> BlockLines(Write write) {
  // The folder must outlive the file and the reading at the end: the return value is built before
  // either local is destroyed.
  test::TempFolder folder;
  ResultFile file;
  // EXPECT and not ASSERT, because a fatal assertion returns void and cannot stand in a function
  // that returns a value.
  EXPECT_TRUE(file.Open(folder.path() + "block.txt"));
  write(file);
  // Closed before it is read back, since ResultFile holds lines in a buffer until it hands them
  // over.
  EXPECT_TRUE(file.Close());
  return Lines(test::ReadFile(folder.path() + "block.txt"));
}

// `skip` is the number of heading lines: 1 for the tracking and memory tables, 0 for the memory
// check table, which has no heading.
std::vector<std::vector<std::string>> TableRows(const std::vector<std::string>& lines,
                                                std::size_t skip) {
  std::vector<std::vector<std::string>> rows;
  for (std::size_t i = skip; i < lines.size(); ++i) rows.push_back(Fields(lines[i]));
  return rows;
}

// The average needs one error and the deviation two, as it divides by the count less one. For two
// errors with sum 10 and square sum 52 the average is 10 / 2 = 5 and the variance (52 - 10 * 10 /
// 2) / 1 = 2, whose root is 1.4142135623731. Dividing by 2 would give 1 instead.
TEST(ResultsReport, InterErrorLinesDependOnTheErrorCount) {
  const std::string average = "   Average inter error duration (s): ";
  const std::string deviation = "   Standard deviation inter error duration (s): ";
  const struct {
    uint32_t errors;
    Extended sum;
    Extended square_sum;
    std::vector<std::string> tail;  // the lines after "    Errors: n"
  } cases[] = {
      {0, 0, 0, {""}},
      {1, 4.5L, 20.25L, {average + "4.5", ""}},
      {2, 10, 52, {average + "5", deviation + "1.4142135623731", ""}},
      // Rounding can put the variance of equal intervals just below zero: that is a zero.
      {3, 3, 2.9999999L, {average + "1", deviation + "0", ""}},
  };
  // In the last case the variance comes to (2.9999999 - 9 / 3) / 2, just below zero, where a plain
  // square root would give NaN.
  for (const auto& c : cases) {
    test::EventListBuilder events;
    ResultSources sources = test::SampleSources("", &events.list(), nullptr);
    sources.tracking_errors = c.errors;
    sources.inter_error_sum = c.sum;
    sources.inter_error_square_sum = c.square_sum;
    const auto lines =
        BlockLines([&](ResultFile& f) { EXPECT_TRUE(WriteResultsReport(f, sources)); });
    // Thirteen lines are the least that make both lines[12] and begin() + 13 valid; with exactly
    // thirteen the tail is empty and the comparison fails without reading past the end.
    ASSERT_GE(lines.size(), 13u);
    EXPECT_EQ(lines[12], "    Errors: " + std::to_string(c.errors));
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 13, lines.end()), c.tail) << c.errors;
  }
}

// A 'U' step closes a second and an 'E' step ends a segment within it. The sums of the segments
// are added up until the next 'U', which writes the row with its own clock and time and starts
// afresh. In the second row nothing is carried over: 45 / 30 = 1.50 and sqrt(90 / 30) = 1.73.
TEST(TrackingTable, ErrorSegmentsJoinTheirSecondAndEmptySecondsWriteNoRow) {
  test::EventListBuilder b;
  b.Tracking('U', 1.01L, Clock(10, 0, 1), 1, 0, 0, 0, 0, 0, 0, 0)  // nothing tracked yet
      .Move(1.2L, 1, 1)
      .Tracking('E', 1.5L, Clock(10, 0, 1.5), 1, 1, 0, 0, 10, 5, 20, 50)
      .Tracking('E', 1.7L, Clock(10, 0, 1.7), 1, 2, 0, 0, 5, 0, 10, 25)
      .Tracking('U', 2.02L, Clock(10, 0, 2), 2, 2, 0, 0, 15, 0, 30, 75)
      .Tracking('U', 3.03L, Clock(10, 0, 3), 3, 2, 0, 0, 30, 0, 45, 90)
      // An error as the second's last step: its segment alone makes the row.
      .Tracking('E', 3.9L, Clock(10, 0, 3.9), 3, 3, 0, 0, 4, 0, 40, 400)
      .Tracking('U', 4.04L, Clock(10, 0, 4), 4, 3, 0, 0, 0, 0, 0, 0);
  // The first 'U' has no samples, so it must leave no row; dividing by its N of 0 would have no
  // meaning.
  const auto lines = BlockLines([&](ResultFile& f) { WriteTrackingTable(f, b.list()); });
  ASSERT_EQ(lines[0], "Trial\tClock time\tAAE\tRMS\t#Errors\tN\tTime");
  const std::vector<std::vector<std::string>> expected = {
      {"1", "10:00:02.000", "2.00", "2.24", "2", "30", "2.02"},  // (20+10+30)/30, sqrt(150/30)
      {"2", "10:00:03.000", "1.50", "1.73", "0", "30", "3.03"},
      {"3", "10:00:04.000", "10.00", "10.00", "1", "4", "4.04"},
  };
  EXPECT_EQ(TableRows(lines, 1), expected);
}

TEST(TrackingTable, SumsAreKeptInSinglePrecision) {
  // 16777216 + 1 is not a single-precision number: the running sum stays 16777216.
  test::EventListBuilder b;
  // The two segments have one sample each, so the average is 16777216 / 2 = 8388608.00. A sum kept
  // in double precision would be 16777217 and print 8388608.50.
  b.Tracking('E', 0.5L, Clock(10, 0, 0.5), 0, 1, 0, 0, 1, 0, 16777216.0L, 0)
      .Tracking('U', 1.0L, Clock(10, 0, 1), 1, 1, 0, 0, 1, 0, 1.0L, 0);
  const auto lines = BlockLines([&](ResultFile& f) { WriteTrackingTable(f, b.list()); });
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Fields(lines[1])[2], "8388608.00");
}

// Two things are remembered from the probes: the latest digit, which may be the 0 of a blank, and
// the onset of the latest digit other than 0. Thus the second row shows digit 0 from 4.625 s but
// onset 3.125 s. Its reaction time runs to the result, 5.125 - 3.125 = 2000 ms, and not to the key
// at 4.7 s. The third trial has no key, so its answer is empty, its time "?" and its validity
// UNKNOWN.
TEST(MemoryTable, RowsFollowTheWalkOverProbesKeysAndResults) {
  test::EventListBuilder b;
  b.Probe(0.75L, 4)
      .Key(1.5L, '>', true)
      .Result(1.5L, Clock(11, 0, 1.5), 1, kHit, 1, 1, 1, 0, 0)
      .Probe(2.25L, 0)
      .Probe(3.125L, 6)  // 3.125 - 0.75 - 2.3 = 0.075
      .Probe(4.625L, 0)
      .Key(4.7L, 'q', false)  // a late, invalid key
      .Result(5.125L, Clock(11, 0, 5.1), 2, kMiss1, 2, 0, 1, 1, 0)
      .Probe(5.375L, 2)
      .Probe(6.875L, 0)
      .Result(7.2L, Clock(11, 0, 7.2), 3, kMiss2, 3, -1, 1, 2, 1)
      .Probe(7.75L, 8)
      .Key(8.0L, '.', true)
      .Key(8.25L, ',', true)  // the latest key counts
      .Result(8.25L, Clock(11, 0, 8.25), 4, kFalseAlarm, 4, -2, 1, 3, 1);
  // The ninth field is worked out by the writer as the eighth less the seventh: 0 - 2 = -2 in the
  // second row. The first row's interval is the onset itself, 0.75, as there is no earlier onset
  // to subtract.
  const auto lines = BlockLines([&](ResultFile& f) { WriteMemoryTable(f, b.list()); });
  ASSERT_EQ(Fields(lines[0]).size(), 16u);
  const std::vector<std::vector<std::string>> expected = {
      {"1", "11:00:01.500", "4", "y", "750", "HIT", "1", "1", "0", "1", "0", "0", "VALID", "1",
       "0.75", "0.75"},
      {"2", "11:00:05.100", "0", "n", "2000", "MISS1", "2", "0", "-2", "1", "1", "0", "INVALID",
       "2", "0.075", "3.125"},
      {"3", "11:00:07.200", "0", "", "?", "MISS2", "3", "-1", "-4", "1", "2", "1", "UNKNOWN", "3",
       "-0.05", "5.375"},
      {"4", "11:00:08.250", "8", "n", "500", "FA", "4", "-2", "-6", "1", "3", "1", "VALID", "4",
       "0.075", "7.75"},
  };
  EXPECT_EQ(TableRows(lines, 1), expected);
}

// With no onset the reaction time must be "?" and not 400 ms counted from zero, even though the
// onset field reads "0".
TEST(MemoryTable, ResultBeforeAnyProbeHasNoReactionTime) {
  test::EventListBuilder b;
  b.Result(0.4L, Clock(11, 0, 0.4), 1, kHit, 1, 1, 1, 0, 0);
  const auto lines = BlockLines([&](ResultFile& f) { WriteMemoryTable(f, b.list()); });
  ASSERT_EQ(lines.size(), 2u);
  const auto row = Fields(lines[1]);
  EXPECT_EQ(row[2], "0");
  EXPECT_EQ(row[4], "?");
  EXPECT_EQ(row[14], "0");
  EXPECT_EQ(row[15], "0");
}

// A run's first probe starts at 0 s: its answer is timed like any other, in both tables.
TEST(MemoryTables, AnswerToAProbeAtZeroSecondsHasItsReactionTime) {
  // An onset of 0 therefore cannot double as the mark for "no probe yet". The second result has no
  // key after its probe and is still timed, 2.9 - 2.3 = 600 ms.
  test::EventListBuilder b;
  b.Probe(0, 3)
      .Key(0.6L, '.', true)
      .Result(0.6L, Clock(9, 0, 0.6), 1, kHit, 1, 1, 1, 0, 0)
      .Probe(1.5L, 0)
      .Probe(2.3L, 5)
      .Result(2.9L, Clock(9, 0, 2.9), 2, kCorrectRejection, 2, 2, 2, 0, 0);
  const auto memory = BlockLines([&](ResultFile& f) { WriteMemoryTable(f, b.list()); });
  ASSERT_EQ(memory.size(), 3u);
  EXPECT_EQ(Fields(memory[1])[4], "600");
  EXPECT_EQ(Fields(memory[1])[15], "0");
  EXPECT_EQ(Fields(memory[2])[4], "600");
  const auto check = BlockLines([&](ResultFile& f) { WriteMemoryCheckTable(f, b.list()); });
  const std::vector<std::vector<std::string>> expected = {{"1", "0", "0.6"}, {"2", "2.3", "0.6"}};
  EXPECT_EQ(TableRows(check, 0), expected);
}

// Here the interval is the plain distance of onsets, 3.0625 - 0.75 = 2.3125, without the 2.3 s
// that the memory table takes off, and the first is 0. An onset is used up by its result, so the
// result at 5.5 s finds none. The first field counts written rows: trial 4 becomes row 3.
TEST(MemoryCheckTable, IntervalRunsFromThePreviousOnsetToThisOnset) {
  test::EventListBuilder b;
  b.Probe(0.75L, 4)
      .Result(1.5L, Clock(11, 0, 1.5), 1, kHit, 1, 1, 1, 0, 0)
      .Probe(2.25L, 0)
      .Probe(3.0625L, 6)
      .Probe(4.5625L, 0)
      .Result(5.0L, Clock(11, 0, 5.0), 2, kMiss2, 2, 1, 1, 1, 0)
      .Result(5.5L, Clock(11, 0, 5.5), 3, kMiss2, 3, 1, 1, 2, 0)  // no onset: no row
      .Probe(5.375L, 2)
      .Result(6.0L, Clock(11, 0, 6.0), 4, kHit, 4, 2, 2, 2, 0);
  const auto lines = BlockLines([&](ResultFile& f) { WriteMemoryCheckTable(f, b.list()); });
  const std::vector<std::vector<std::string>> expected = {
      {"1", "0", "0.75"},
      {"2", "2.3125", "1.9375"},
      {"3", "2.3125", "0.625"},
  };
  EXPECT_EQ(TableRows(lines, 0), expected);
}

TEST(EventList, KeyCharactersAreWrittenUnchanged) {
  test::EventListBuilder b;
  // A Return is a bare CR inside a CR LF line, a Tab one more field separator: kept as they came.
  b.Key(1, '>', true).Key(2, '<', false).Key(3, '\x01', true).Key(4, '\xE9', false);
  // Lines must split at CR LF alone for the Return to stay inside its line.
  b.Key(5, '\r', false).Key(6, '\t', false);
  const auto lines = BlockLines([&](ResultFile& f) { EXPECT_TRUE(WriteEventList(f, b.list())); });
  const std::vector<std::string> expected = {
      "1\t1.000000000\tK\t>\tVALID",    "2\t2.000000000\tK\t<\tINVALID",
      "3\t3.000000000\tK\t\x01\tVALID", "4\t4.000000000\tK\t\xE9\tINVALID",
      "5\t5.000000000\tK\t\r\tINVALID", "6\t6.000000000\tK\t\t\tINVALID"};
  EXPECT_EQ(lines, expected);
}

}  // namespace
}  // namespace dualtask
