/*
 * Checks the tab-separated table of a presented run's frames in three stages: the text made from
 * rows, the JSON sidecar that describes the columns, and the files written beside the run's log.
 * Rows come from a helper that derives their times from the refresh number, so the expected text
 * can be worked out by hand. The file test writes to a temporary folder with no frames, then one,
 * then two, and each step relies on what the step before left there.
 */
#include "recording/frames_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/presentation_flags.h"
#include "recording/result_files_fixture.h"
#include "recording/run_names.h"

namespace dualtask {
namespace {

using test::Fields;

// The table's lines end in a bare line feed, as a tab-separated table's do.
std::vector<std::string> Lines(const std::string& text) {
  // Splits the text and drops the line feeds. A last line without one is reported as a failure and
  // left out, so callers see only complete lines.
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    EXPECT_NE(end, std::string::npos) << "text does not end with a line feed";
    if (end == std::string::npos) break;
    EXPECT_NE(text[end - 1], '\r');
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Makes a presented row whose times all follow from the refresh that showed it, at 16.6 ms a
// refresh counted from refresh 100. Refresh 103 gives 5000.0664 s, a handover 16 ms earlier at
// 5000.0504 s and a run time of 1.0498 s. The target does not affect the times.
FrameRow Presented(uint32_t serial, uint16_t changes, FrameMode mode, uint64_t target, uint64_t msc,
                   int64_t late) {
  FrameRow r;
  r.serial = serial;
  r.changes = changes;
  r.mode = mode;
  r.target_msc = target;
  r.msc = msc;
  r.refreshes_late = late;
  r.ust_ns = 5'000'016'600'000 + (msc - 100) * 16'600'000;
  r.handed_over_ns = r.ust_ns - 16'000'000;
  // The subtraction is unsigned and is then converted, so a refresh number below 100 would give a
  // huge run time.
  r.run_s = 1.0 + static_cast<double>(msc - 100) * 0.0166;
  return r;
}

// One row per frame with the columns the header names; a refresh event of a back end that
// presents nothing has only its refresh, start and run time, and only a compositor's frames have
// presentation flags.
TEST(FramesTable, OneRowPerFrameUnderAHeaderOfItsColumns) {
  FrameRow refresh;
  refresh.presented = false;
  refresh.msc = 7;
  // The table prints seconds with six decimals, so the last three digits, 234 ns, do not appear:
  // 12345.678901.
  refresh.ust_ns = 12'345'678'901'234;
  refresh.run_s = 0.07;
  FrameRow composited = Presented(4, kFrameCursor, FrameMode::kCopy, 104, 104, 0);
  // Zero flags are set but empty and print as "none"; a row whose flags were left unset prints
  // "n/a".
  composited.presentation_flags = 0;
  FrameRow scanned_out = Presented(5, kFrameProbeOff, FrameMode::kFlip, 105, 105, 0);
  scanned_out.presentation_flags =
      kFeedbackVsync | kFeedbackHwClock | kFeedbackHwCompletion | kFeedbackZeroCopy;
  // The third row aimed at refresh 101 and was shown at 103, hence 2 refreshes late.
  const std::vector<FrameRow> rows = {
      Presented(1, kFrameFirst, FrameMode::kCopy, 100, 100, 0),
      Presented(2, kFrameProbeOn | kFrameCursor, FrameMode::kSkip, 101, 101, 0),
      Presented(3, kFrameCursor, FrameMode::kFlip, 101, 103, 2),
      refresh,
      composited,
      scanned_out,
  };
  const std::vector<std::string> lines = Lines(FramesTableText(rows));
  const std::vector<std::vector<std::string>> expected = {
      {"serial", "changed", "target_msc", "msc", "ust", "mode", "refreshes_late", "handed_over",
       "run_time", "presentation_flags"},
      {"1", "first", "100", "100", "5000.016600", "copy", "0", "5000.000600", "1.000000", "n/a"},
      {"2", "probe_on,cursor", "101", "101", "5000.033200", "skip", "0", "5000.017200", "1.016600",
       "n/a"},
      {"3", "cursor", "101", "103", "5000.066400", "flip", "2", "5000.050400", "1.049800", "n/a"},
      {"n/a", "refresh", "n/a", "7", "12345.678901", "n/a", "n/a", "n/a", "0.070000", "n/a"},
      {"4", "cursor", "104", "104", "5000.083000", "copy", "0", "5000.067000", "1.066400", "none"},
      {"5", "probe_off", "105", "105", "5000.099600", "flip", "0", "5000.083600", "1.083000",
       "vsync,hw_clock,hw_completion,zero_copy"},
  };
  // The sizes must agree before the loop, which indexes both lists by the same number.
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(Fields(lines[i]), expected[i]) << i;
}

TEST(FramesTable, TheSidecarDescribesEveryColumnAndSaysWhatWasNotListed) {
  // Looping over the table's own column list means that a column added there without a description
  // fails here.
  const std::string all = FramesSidecarText("the run's participant window", 0);
  for (const char* column : kFramesTableColumns) {
    EXPECT_NE(all.find(std::string("\"") + column + "\": {"), std::string::npos) << column;
  }
  // The key appears only when frames were left out: a count of 0 omits it, 12 writes it.
  EXPECT_EQ(all.find("FramesNotListed"), std::string::npos);
  EXPECT_NE(FramesSidecarText("x", 12).find("\"FramesNotListed\": 12"), std::string::npos);
}

// The table goes beside the run's log, named after the run's start as its own log is, and
// replaces a file of the same name only whole; a run whose frames were not presented has none.
TEST(FramesTable, APresentedRunsTableGoesBesideItsLog) {
  test::TempFolder folder;
  ResultSources sources;
  sources.program_folder = folder.path();
  sources.user_id = "07";
  sources.run_tag = "T3";
  sources.score_tag = "DL";
  EXPECT_EQ(FramesTableName(sources), "07/Logs/07T3FramesDL.tsv");  // no start event to name it
  test::EventListBuilder started;
  started.Start(0.0L, test::Clock(9, 0, 7));
  // The start event goes into a copy, so the writes below still use the name without a time stamp.
  ResultSources named = sources;
  named.events = &started.list();
  EXPECT_EQ(FramesTableName(named),
            "07/Logs/07T3FramesDL-" + StampOf(test::Clock(9, 0, 7)) + ".tsv");
  OutputProgress progress;
  std::vector<std::string> wrote;
  progress.wrote = [&](const std::string& file) { wrote.push_back(file); };
  // With no frames the call succeeds, reports no file and does not even create the folder.
  ASSERT_TRUE(WriteFramesTableOutput(sources, progress));
  EXPECT_TRUE(wrote.empty());
  EXPECT_FALSE(FolderExists(folder.path() + "07/Logs"));

  sources.presented.frames = {Presented(1, kFrameFirst, FrameMode::kCopy, 100, 100, 0)};
  ASSERT_TRUE(WriteFramesTableOutput(sources, progress));
  // The second write has two frames. Three lines, the header and two rows, show that the first
  // file was replaced; appending would have left more.
  sources.presented.frames.push_back(Presented(2, kFrameCursor, FrameMode::kCopy, 101, 101, 0));
  ASSERT_TRUE(WriteFramesTableOutput(sources, progress));
  EXPECT_EQ(Lines(test::ReadFile(folder.path() + "07/Logs/07T3FramesDL.tsv")).size(), 3u);
  EXPECT_NE(test::ReadFile(folder.path() + "07/Logs/07T3FramesDL.json").find("\"run_time\""),
            std::string::npos);
  // No partly written file may remain under its temporary name once the write has succeeded.
  EXPECT_FALSE(std::filesystem::exists(folder.path() + "07/Logs/07T3FramesDL.tsv.partial"));
  const std::vector<std::string> both = {"07/Logs/07T3FramesDL.tsv", "07/Logs/07T3FramesDL.json"};
  // The first write reports the table and then its sidecar, both relative to the program folder.
  EXPECT_EQ(std::vector<std::string>(wrote.begin(), wrote.begin() + 2), both);
}

}  // namespace
}  // namespace dualtask
