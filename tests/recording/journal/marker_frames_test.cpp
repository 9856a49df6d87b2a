// The journal's record of the markers a run sent: what a recovery reads back is what the run
// wrote, to the bit, and a frame no run writes refuses the journal.

#include "recording/journal/marker_frames.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "recording/journal/journal_builder.h"
#include "recording/journal/journal_reader.h"
#include "recording/journal/run_journal.h"
#include "recording/result_files_fixture.h"

namespace dualtask::journal {
namespace {

MarkerRow Sent(uint8_t code, const char* what, double onset, double delay) {
  MarkerRow row;
  row.code = code;
  row.what = what;
  row.sent = true;
  row.onset_s = onset;
  row.delay_s = delay;
  row.written_s = onset + delay;
  // A large reading with many decimals, so an encoding that rounded its times would fail the exact
  // comparison.
  row.monotonic_s = 81234.000123457 + onset;
  return row;
}

// A marker that failed to go out. It needs a fault, and its delay, written and monotonic times
// keep their defaults, which must also survive the round trip.
MarkerRow Lost(uint8_t code, const char* what, double onset, const char* fault) {
  MarkerRow row;
  row.code = code;
  row.what = what;
  row.onset_s = onset;
  row.fault = fault;
  return row;
}

void ExpectSameRows(const std::vector<MarkerRow>& got, const std::vector<MarkerRow>& want) {
  // A failed ASSERT leaves only this helper, not the test that called it; here it keeps the loop
  // from indexing past the shorter list.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].code, want[i].code);
    EXPECT_EQ(got[i].what, want[i].what);
    EXPECT_EQ(got[i].sent, want[i].sent);
    EXPECT_EQ(got[i].fault, want[i].fault);
    // Exact: the event file a recovery writes must be the run's own.
    EXPECT_EQ(got[i].onset_s, want[i].onset_s);
    EXPECT_EQ(got[i].written_s, want[i].written_s);
    EXPECT_EQ(got[i].monotonic_s, want[i].monotonic_s);
    EXPECT_EQ(got[i].delay_s, want[i].delay_s);
  }
}

// Frames of both parts add up: the exercise's rows once, the run's in the order they settled,
// the markers not sent counted; the output is kept whatever characters its name holds.
TEST(MarkerFramesTest, FramesReadBackExactlyIntoTheirParts) {
  const std::vector<MarkerRow> exercise = {Sent(11, "exercise_start", 0.0, 1.25e-5),
                                           Sent(12, "exercise_end", 5.000001, 3e-5)};
  // A third and a seventh have no finite binary or decimal form, so these times come back equal
  // only if every bit is kept.
  const std::vector<MarkerRow> first = {Sent(21, "run_start", 0.0, 1.1e-5),
                                        Sent(31, "probe_in_set", 1.5 + 1.0 / 3, 0.1 / 7)};
  const std::vector<MarkerRow> second = {Lost(41, "answer_yes", 2.25, "device busy"),
                                         Lost(22, "run_end", 20.0, "device failed")};
  // The payload is made of lines, so a backslash, line feed or carriage return in the name must
  // not end the output's line early.
  const std::string output = "serial /dev/tty\\USB\n\r1";

  RunMarkers markers;
  ASSERT_TRUE(DecodeMarkers(EncodeMarkers(true, output, exercise), markers));
  ASSERT_TRUE(DecodeMarkers(EncodeMarkers(false, output, first), markers));
  // A frame without rows is valid and adds none; the rows decoded before it stay.
  ASSERT_TRUE(DecodeMarkers(EncodeMarkers(false, output, {}), markers));
  ASSERT_TRUE(DecodeMarkers(EncodeMarkers(false, output, second), markers));
  EXPECT_TRUE(markers.in_use);
  EXPECT_EQ(markers.output, output);
  ExpectSameRows(markers.exercise_rows, exercise);
  std::vector<MarkerRow> run = first;
  run.insert(run.end(), second.begin(), second.end());
  ExpectSameRows(markers.rows, run);
  // Both rows of the second run frame are lost, and nothing else here is.
  EXPECT_EQ(markers.not_sent, 2u);
}

TEST(MarkerFramesTest, MalformedFramesAreRefusedAndChangeNothing) {
  const std::string good =
      EncodeMarkers(false, "serial /dev/ttyUSB1", {Sent(31, "probe_in_set", 1, 1e-5)});
  // What follows the second line break: the marker's own line, after the part and the output. It
  // starts with "31 1 ", so the cases below can swap its code or its sent flag and keep the other
  // fields as encoded.
  const std::string row = good.substr(good.find('\n', good.find('\n') + 1) + 1);
  const std::string head = "Mrun\nserial /dev/ttyUSB1\n";
  const struct {
    const char* what;
    std::string payload;
  } cases[] = {
      {"no type byte", good.substr(1)},
      {"no closing line break", good.substr(0, good.size() - 1)},
      {"an unknown part", "Mtraining\nserial\n"},
      {"no output line", "Mrun\n"},
      {"code 0", head + "0" + row.substr(row.find(' '))},
      {"code 256", head + "256" + row.substr(row.find(' '))},
      {"sent neither 0 nor 1", head + "31 2" + row.substr(row.find(' ', 3))},
      {"a time that is no number", head + "31 1 zz 0x0p+0 0x0p+0 0x0p+0 probe_in_set -\n"},
      {"a time that is not finite", head + "31 1 inf 0x0p+0 0x0p+0 0x0p+0 probe_in_set -\n"},
      {"a name that is no word", head + "31 1 0x0p+0 0x0p+0 0x0p+0 0x0p+0 Probe -\n"},
      {"a missing field", head + "31 1 0x0p+0 0x0p+0 0x0p+0 probe_in_set -\n"},
      {"a sent marker with a fault", head + "31 1 0x0p+0 0x0p+0 0x0p+0 0x0p+0 probe_in_set busy\n"},
      {"a lost marker without one", head + "31 0 0x0p+0 0x0p+0 0x0p+0 0x0p+0 probe_in_set -\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunMarkers markers;
    // A row already present shows both kinds of harm: a refused frame that appended or cleared
    // rows would change the size from 1.
    markers.rows.push_back(Sent(21, "run_start", 0, 1e-5));
    EXPECT_FALSE(DecodeMarkers(c.payload, markers));
    EXPECT_EQ(markers.rows.size(), 1u);
    EXPECT_FALSE(markers.in_use);
  }
}

// A feed whose markers settle while the journal's writer runs.
class SettlingFeed final : public MarkerFeed {
 public:
  // Read without the lock, so it has to be set before the feed is handed to the journal.
  std::vector<MarkerRow> exercise;
  void Add(const MarkerRow& row) {
    std::lock_guard<std::mutex> guard(mutex_);
    pending_.push_back(row);
  }
  std::string Output() const override { return "parallel /dev/parport0"; }
  std::vector<MarkerRow> ExerciseRows() const override { return exercise; }
  // Copying and clearing under one lock hands over each row once: a row added meanwhile waits for
  // the next call.
  void TakeSettled(std::vector<MarkerRow>& rows) override {
    std::lock_guard<std::mutex> guard(mutex_);
    rows.insert(rows.end(), pending_.begin(), pending_.end());
    pending_.clear();
  }
  // Nothing to wait for: a row counts as settled as soon as it is added.
  void Settle(std::chrono::milliseconds) override {}

 private:
  std::mutex mutex_;
  std::vector<MarkerRow> pending_;
};

// The journal's writer takes what has settled each round; the reader gives back every marker, in
// order, and a run whose output took no marker yet still reads as a run with markers.
TEST(MarkerFramesTest, TheJournalKeepsEveryMarkerAsItSettles) {
  const test::PlayedRun run = test::PlayRun(2, 3);
  for (const std::size_t count : {0u, 1u, 9u}) {
    SCOPED_TRACE(count);
    test::TempFolder folder;
    // Shared, so the test can go on adding markers after the journal has been given the feed.
    auto feed = std::make_shared<SettlingFeed>();
    feed->exercise = {Sent(11, "exercise_start", 0, 2e-5),
                      Lost(12, "exercise_end", 4, "device busy")};
    std::vector<MarkerRow> all;
    for (std::size_t i = 0; i < count; ++i) {
      const double onset = 0.5 * static_cast<double>(i);
      // Every third marker is lost: with nine, those at 2, 5 and 8.
      all.push_back(i % 3 == 2 ? Lost(43, "answer_not_counted", onset, "device failed")
                               : Sent(31, "probe_in_set", onset, 1e-5 * static_cast<double>(i)));
    }
    const std::string path = folder.path() + "run.journal";
    {
      RunJournal journal(path, run.sources, {});
      journal.FollowMarkers(feed);
      for (std::size_t i = 0; i < all.size(); ++i) {
        // With nine markers, the pause after the fifth leaves the last four to a later round or to
        // Finish, so rows from more than one take must join up in order.
        feed->Add(all[i]);
        // A round of the writer between the markers.
        if (i == 4)
          std::this_thread::sleep_for(RunJournal::kWritePeriod + RunJournal::kWritePeriod / 2);
      }
      ASSERT_TRUE(journal.Finish());
      journal.Keep();
    }
    // Read only after the block above has destroyed the journal.
    const Contents contents = ReadJournal(path);
    ASSERT_TRUE(contents.readable) << contents.problem;
    // Holds for a count of 0 too, where no run marker was ever added.
    EXPECT_TRUE(contents.sources.markers.in_use);
    EXPECT_EQ(contents.sources.markers.output, "parallel /dev/parport0");
    ExpectSameRows(contents.sources.markers.exercise_rows, feed->exercise);
    ExpectSameRows(contents.sources.markers.rows, all);
    // Gives 0, 0 and 3 for the three counts. The exercise's own lost marker is not included.
    EXPECT_EQ(contents.sources.markers.not_sent, count / 3);
  }
}

}  // namespace
}  // namespace dualtask::journal
