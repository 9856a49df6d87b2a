/*
 * Checks that result files already on disk can be turned back into runs and reports. An event file
 * is parsed into one LegacyRun per block, whose inputs and events go to BuildSessionReport; a
 * saved log may add timing facts if it belongs to the same run. The path functions lead from a
 * result file to its event file and on to the place of the report picture. Unusable files raise
 * LegacyFileError, while damaged lines inside a block do not stop the reading.
 */
#include "report/legacy_result_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "recording/result_files_fixture.h"

namespace dualtask::report {
namespace {

namespace fs = std::filesystem;

const std::string kGolden = std::string(DUALTASK_TEST_DATA) + "/recording/golden/07/";

TEST(LegacyResultReaderTest, ReadsHeaderAndEventsOfARecordedRun) {
  const LegacyRun run = ReadLastRun(kGolden + "Events/07T3EventsDL.txt");
  const ReportHeader& h = run.inputs.header;
  EXPECT_EQ(h.participant, "07");
  EXPECT_EQ(h.session, "07T3DL");
  EXPECT_EQ(h.date_time, "2024-02-29 9:05:03.042");  // the writing date, the run's start clock
  EXPECT_EQ(h.run_number, 3);
  EXPECT_EQ(h.maximum_deviation, 290);
  EXPECT_EQ(h.refresh_rate, 60u);
  EXPECT_EQ(h.nominal_duration, 120);
  EXPECT_EQ(h.nominal_score, 20);
  EXPECT_DOUBLE_EQ(h.lambda, 2.5);
  EXPECT_DOUBLE_EQ(h.gain, 1.5e-6);
  EXPECT_EQ(h.memory_set, (std::array<int32_t, 4>{4, 1, 8, 5}));
  EXPECT_EQ(h.score, -1);

  // Every line of the event list became an event, with its fields.
  ASSERT_EQ(run.events.size(), 19u);
  const EventRecord& error = run.events[3];
  EXPECT_EQ(error.kind, 'E');
  EXPECT_DOUBLE_EQ(static_cast<double>(error.time), 0.9);
  EXPECT_EQ(error.tracking.tracking_errors, 1);
  EXPECT_EQ(error.tracking.samples, 13);
  EXPECT_DOUBLE_EQ(static_cast<double>(error.tracking.square_sum), 80.125);
  EXPECT_EQ(run.events[6].kind, 'R');
  EXPECT_EQ(run.events[6].result.answer_class, 1);  // HIT

  // The events read back must be complete enough to rebuild the trials, not just to fill the
  // header: the reaction time of 734 ms comes out of them.
  const SessionReport r = BuildSessionReport(run.inputs, run.events);
  ASSERT_EQ(r.trials.size(), 3u);
  EXPECT_EQ(r.trials[0].reaction_ms, 734.0);
  EXPECT_EQ(r.classes[kHit].count + r.classes[kCorrectRejection].count, 2);
  EXPECT_EQ(r.errors.size(), 1u);
}

TEST(LegacyResultReaderTest, AnAppendedFileGivesOneRunPerBlock) {
  const std::string one = test::ReadFile(kGolden + "Events/07T3EventsDL.txt");
  // The blocks are joined by one empty line, just as a second write to the same file leaves them.
  // Equal event counts show that the first block's events do not run on into the second.
  const auto runs = ParseEventFile(one + "\r\n" + one);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].events.size(), runs[1].events.size());
  // A block cut off before its event list is no run.
  EXPECT_TRUE(ParseEventFile(one.substr(0, one.find("Results."))).empty());
  EXPECT_TRUE(ParseEventFile("").empty());
}

TEST(LegacyResultReaderTest, DamagedLinesAreSkippedOrReadAsFarAsTheyGo) {
  const std::string text =
      "Parameters.\r\n"
      "  Lambda and gain     : \r\n"   // no values
      "  Memory search digits: 4\r\n"  // too few digits
      "  Screen refresh rate : x\r\n"  // not a number
      "1\t0.5\tS\r\n"                  // no clock
      "2\t0.6\t2\r\n"                  // no digit
      "3\tzz\tR\t1\tBOGUS\r\n"         // no time, an unknown class
      "4\t0.7\tQ\t1\r\n"               // an unknown kind
      "5\t0.8\tEE\r\n"                 // a kind of two letters
      "6\t0.9\tU\t1\r\n"               // a second cut short
      "7\r\n"                          // a number alone
      "8\t1.0\tK\t\t\tVALID\r\n";      // the response was a tab
  const auto runs = ParseEventFile(text);
  ASSERT_EQ(runs.size(), 1u);
  const auto& events = runs[0].events;
  std::string kinds;
  for (const EventRecord& e : events) kinds += e.kind;
  EXPECT_EQ(kinds, "S2RUK");
  EXPECT_EQ(events[2].result.answer_class, -1);  // drawn as unclassified
  // The tab typed as the response adds a separator, so VALID stands one field further on than
  // usual and must still be found.
  EXPECT_TRUE(events[4].key.valid);
  EXPECT_EQ(runs[0].inputs.header.memory_set, (std::array<int32_t, 4>{4, 0, 0, 0}));
  EXPECT_EQ(runs[0].inputs.header.refresh_rate, 0u);
  const SessionReport r = BuildSessionReport(runs[0].inputs, events);
  EXPECT_EQ(r.classes[kUnclassified].count, 1);
}

TEST(LegacyResultReaderTest, TheSavedLogCountsOnlyWhenItIsTheRunsOwn) {
  test::TempFolder folder;
  // Works on a copy, because the cases below write a log into the participant's folder.
  fs::copy(std::string(DUALTASK_TEST_DATA) + "/recording/golden", folder.path(),
           fs::copy_options::recursive);
  const std::string events = folder.path() + "07/Events/07T3EventsDL.txt";
  const LegacyRun run = ReadLastRun(events);
  EXPECT_FALSE(TimingFactsFromSavedLog(events, run).has_value());  // no log saved

  struct Case {
    std::string start_line;
    bool counted;
  };
  // The last case contains the right time as its ending, "19:05:03.042" against "9:05:03.042", so
  // a plain search for the time would wrongly accept it.
  const Case cases[] = {
      {"Dual task session started at 2024-02-29, 9:05:03.042", true},
      {"Dual task session started at 2024-02-29, 9:05:03.043", false},  // another run's log
      {"Dual task session started at 2024-02-29, 19:05:03.042", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start_line);
    // Opening truncates the log, so each case stands alone, and the unnamed stream is closed at
    // the end of the statement, before the log is read.
    std::ofstream(folder.path() + "07/Logs/07DualTaskLog.txt", std::ios::binary)
        << c.start_line << "\r\nMaximum deviation: 290.\r\nERROR: Periods left negative!\r\n"
        << "ERROR: Periods left negative!\r\nERROR: Erroneous video event count 3 on update #9\r\n";
    const auto facts = TimingFactsFromSavedLog(events, run);
    ASSERT_EQ(facts.has_value(), c.counted);
    if (facts) {
      // The two "Periods left negative!" lines give 2 late updates. The video event line gives 1
      // missed refresh, although the count it names is 3.
      EXPECT_EQ(facts->late_updates, 2);
      EXPECT_EQ(facts->missed_refreshes, 1);
    }
  }
}

TEST(LegacyResultReaderTest, AnyFileOfTheRunLeadsToItsEventFile) {
  const std::string events = "/data/07/Events/07T3EventsDL.txt";
  const std::string cases[] = {events, "/data/07/07T3TrackDL.txt", "/data/07/07T3MemDL.txt",
                               "/data/07/Logs/07T3MemCheckDL.txt"};
  for (const std::string& file : cases) EXPECT_EQ(EventFileFor(file), events) << file;
  // A participant whose id holds one of the markers is still found by the last one.
  EXPECT_EQ(EventFileFor("/d/Mem1/Mem1T2Track.txt"), "/d/Mem1/Events/Mem1T2Events.txt");
  EXPECT_THROW(EventFileFor("/data/07/Logs/07DualTaskLog.txt"), LegacyFileError);
  // A file that is not there is not called a file of the wrong kind.
  try {
    // Caught by hand, since EXPECT_THROW checks the type of an error but not its message.
    EventFileFor("/nonexistent-folder/notes.txt");
    ADD_FAILURE() << "no error";
  } catch (const LegacyFileError& error) {
    EXPECT_NE(std::string(error.what()).find("cannot be read: No such file"), std::string::npos)
        << error.what();
  }
  // The name holds a marker, but the extension must be right as well.
  EXPECT_THROW(EventFileFor("/data/07/07T3Track.csv"), LegacyFileError);
}

TEST(LegacyResultReaderTest, TheReportGoesToTheLogsFolderOrBesideTheFile) {
  test::TempFolder folder;
  // Only Events is made here, so finding Logs afterwards shows that ReportPathFor creates it. A
  // file outside an Events folder gets its report in its own folder.
  fs::create_directories(folder.path() + "07/Events");
  EXPECT_EQ(ReportPathFor(folder.path() + "07/Events/07T3EventsDL.txt"),
            folder.path() + "07/Logs/07T3ReportDL.png");
  EXPECT_TRUE(fs::is_directory(folder.path() + "07/Logs"));
  EXPECT_EQ(ReportPathFor(folder.path() + "07T3EventsDL.txt"), folder.path() + "07T3ReportDL.png");
  EXPECT_THROW(ReadLastRun(folder.path() + "missing/07Events.txt"), LegacyFileError);
}

}  // namespace
}  // namespace dualtask::report
