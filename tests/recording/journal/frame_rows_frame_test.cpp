// The journal's record of a presented run's frames: a recovery writes the run's own frames table
// from it, to the bit, and a frame no run writes refuses the journal.

#include "recording/journal/frame_rows_frame.h"

#include <gtest/gtest.h>

#include <string>

#include "recording/journal/journal_builder.h"
#include "recording/journal/journal_reader.h"
#include "recording/journal/presented_journal.h"

namespace dualtask::journal {
namespace {

// Builds rows that differ where the encoding could lose something: every kind of mode used here, a
// late frame, and presentation flags that are unset, zero and non-zero. Each call returns equal
// values, so tests can compare against a fresh copy.
PresentedOnsets WithFrames() {
  PresentedOnsets onsets;
  onsets.presented = true;
  onsets.run_start_monotonic_ns = 27599870123456;
  FrameRow first;
  first.serial = 4;
  first.changes = kFrameFirst;
  first.mode = FrameMode::kFlip;
  first.target_msc = 1618266;
  first.msc = 1618266;
  first.ust_ns = 26970052558000;
  first.handed_over_ns = 26970040000123;
  // This has more digits than the six decimals of the table, so a journal that stored the rounded
  // time would be caught.
  first.run_s = 0.0166015625123;
  // Copied from the first row, so the two share their refresh and times and differ only in serial,
  // changes and mode.
  FrameRow skipped = first;
  skipped.serial = 5;
  skipped.changes = kFrameProbeOn | kFrameCursor;
  skipped.mode = FrameMode::kSkip;
  FrameRow late = first;
  late.serial = 6;
  late.changes = kFrameCursor;
  late.mode = FrameMode::kSuboptimalCopy;
  late.msc = late.target_msc + 2;
  late.refreshes_late = 2;
  FrameRow composited = first;  // a compositor's frame, not the hardware's
  composited.serial = 7;
  composited.mode = FrameMode::kCopy;
  composited.presentation_flags = 0;
  FrameRow scanned_out = composited;
  scanned_out.serial = 8;
  scanned_out.presentation_flags = 0xf;
  onsets.frames = {first, skipped, late, composited, scanned_out};
  onsets.frames_not_kept = 17;
  return onsets;
}

// The size is asserted first because the loop indexes both lists. A failed assertion leaves only
// this function, and the calling test goes on.
void ExpectSameFrames(const PresentedOnsets& got, const PresentedOnsets& want) {
  EXPECT_EQ(got.frames_not_kept, want.frames_not_kept);
  ASSERT_EQ(got.frames.size(), want.frames.size());
  for (std::size_t i = 0; i < got.frames.size(); ++i) {
    SCOPED_TRACE(i);
    const FrameRow& g = got.frames[i];
    const FrameRow& w = want.frames[i];
    EXPECT_EQ(g.serial, w.serial);
    EXPECT_EQ(g.changes, w.changes);
    EXPECT_EQ(g.mode, w.mode);
    EXPECT_EQ(g.target_msc, w.target_msc);
    EXPECT_EQ(g.msc, w.msc);
    EXPECT_EQ(g.ust_ns, w.ust_ns);
    EXPECT_EQ(g.handed_over_ns, w.handed_over_ns);
    EXPECT_EQ(g.refreshes_late, w.refreshes_late);
    EXPECT_EQ(g.run_s, w.run_s);  // exact: a probe's onset is its frame's run time
    EXPECT_EQ(g.presentation_flags, w.presentation_flags);
  }
}

TEST(FrameRowsFrameTest, TheRunsEndRecordsTheFramesAfterItsOnsetsAndTheyReadBackExactly) {
  // A short scripted session supplies real sources and events, so the frames are read back as part
  // of a whole journal and not as a lone payload.
  const test::PlayedRun run = test::PlayRun(2, 3);
  const Contents contents = test::KeptJournalOfPresented(run.sources, WithFrames());
  ASSERT_TRUE(contents.readable) << contents.problem;
  EXPECT_TRUE(contents.sources.presented.presented);
  ExpectSameFrames(contents.sources.presented, WithFrames());
}

TEST(FrameRowsFrameTest, MalformedFramesAreRefusedAndChangeNothing) {
  const std::string good = EncodeFrameRows(WithFrames());
  // One row as the journal holds it: serial, changes, mode, target, refresh, the two times,
  // refreshes late and run time. The run time is in hexadecimal floating point, which keeps every
  // bit: 1p-4 is 1/16, or 0.0625.
  const std::string row = "4 1 1 100 100 26970052558000 26970040000123 0 1p-4\n";
  PresentedOnsets read;
  ASSERT_TRUE(DecodeFrameRows("F0\n" + row, read));
  ASSERT_EQ(read.frames.size(), 1u);
  EXPECT_EQ(read.frames[0].run_s, 0.0625);
  EXPECT_FALSE(read.frames[0].presentation_flags);  // as a journal of an X server's frames holds
  // A tenth field holds the flags. Reading into the same object must replace its old row, since
  // the first row now has flags of 0 where it had none.
  ASSERT_TRUE(DecodeFrameRows("F0\n4 1 1 100 100 26970052558000 26970040000123 0 1p-4 0\n", read));
  EXPECT_EQ(read.frames[0].presentation_flags, 0u);
  // Each payload breaks one rule. The surplus case needs two extra fields, because a single one
  // would be read as the flags.
  const struct {
    const char* what;
    std::string payload;
  } cases[] = {
      {"no type byte", good.substr(1)},
      {"no closing line break", good.substr(0, good.size() - 1)},
      {"no count of frames not kept", "F\n" + row},
      {"a mode the protocol has not", "F0\n4 1 7 100 100 26970052558000 26970040000123 0 1p-4\n"},
      {"a missing field", "F0\n4 1 1 100 26970052558000 26970040000123 0 1p-4\n"},
      {"a field too many", "F0\n4 1 1 100 100 26970052558000 26970040000123 0 1p-4 9 9\n"},
      {"flags that are no number", "F0\n4 1 1 100 100 26970052558000 26970040000123 0 1p-4 v\n"},
      {"a run time that is no number", "F0\n4 1 1 100 100 26970052558000 26970040000123 0 x\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The target starts out filled, so a decoder that cleared it or stored some rows before
    // refusing would show in the comparison.
    PresentedOnsets onsets = WithFrames();
    EXPECT_FALSE(DecodeFrameRows(c.payload, onsets));
    ExpectSameFrames(onsets, WithFrames());
  }
}

}  // namespace
}  // namespace dualtask::journal
