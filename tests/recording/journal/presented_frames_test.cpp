// The journal's record of a run's presented probe onsets: a recovery reads back exactly what the
// run's end made its outputs from, and a frame no run writes refuses the journal.

#include "recording/journal/presented_frames.h"

#include <gtest/gtest.h>

#include <string>

#include "recording/journal/journal_builder.h"
#include "recording/journal/journal_reader.h"
#include "recording/journal/presented_journal.h"

namespace dualtask::journal {
namespace {

PresentedOnsets TwoProbes() {
  PresentedOnsets onsets;
  onsets.presented = true;
  onsets.run_start_monotonic_ns = 27599870123456;
  PresentedProbe first;
  first.refresh_onset_s = 0.0006794904;
  first.onset_s = 0.046601592123;
  first.digit = 6;
  first.target_msc = 1618266;
  first.msc = 1618268;
  first.ust_ns = 26970052558000;
  first.refreshes_late = 2;
  first.mode = "suboptimal copy";
  PresentedProbe second = first;
  second.refresh_onset_s = 2.298024403;
  second.onset_s = 2.3142281;
  second.digit = 8;
  second.target_msc = second.msc = 1618404;
  second.refreshes_late = 0;
  second.mode = "flip";
  onsets.probes = {first, second};
  return onsets;
}

void ExpectSame(const PresentedOnsets& got, const PresentedOnsets& want) {
  EXPECT_EQ(got.presented, want.presented);
  EXPECT_EQ(got.run_start_monotonic_ns, want.run_start_monotonic_ns);
  EXPECT_EQ(got.refresh_onsets_because, want.refresh_onsets_because);
  ASSERT_EQ(got.probes.size(), want.probes.size());
  for (std::size_t i = 0; i < got.probes.size(); ++i) {
    SCOPED_TRACE(i);
    const PresentedProbe& g = got.probes[i];
    const PresentedProbe& w = want.probes[i];
    // Exact: the trial table a recovery writes must be the run's own.
    EXPECT_EQ(g.refresh_onset_s, w.refresh_onset_s);
    EXPECT_EQ(g.onset_s, w.onset_s);
    EXPECT_EQ(g.digit, w.digit);
    EXPECT_EQ(g.target_msc, w.target_msc);
    EXPECT_EQ(g.msc, w.msc);
    EXPECT_EQ(g.ust_ns, w.ust_ns);
    EXPECT_EQ(g.refreshes_late, w.refreshes_late);
    EXPECT_EQ(g.mode, w.mode);
  }
}

// The run's end records the onsets before its outputs' plan; a journal read back after a crash
// while the outputs were written has them to the bit, and one of a run whose frames were painted
// has none.
TEST(PresentedFramesTest, TheRunsEndRecordsThemBeforeItsOutputsAndTheyReadBackExactly) {
  const test::PlayedRun run = test::PlayRun(2, 3);
  PresentedOnsets part = TwoProbes();
  part.presented = false;
  part.probes.pop_back();
  part.refresh_onsets_because = "1 of the run's 2 probes had no completion\n(a line break)";
  for (const PresentedOnsets& onsets : {TwoProbes(), part, PresentedOnsets{}}) {
    SCOPED_TRACE(onsets.refresh_onsets_because);
    const Contents contents = test::KeptJournalOfPresented(run.sources, onsets);
    ASSERT_TRUE(contents.readable) << contents.problem;
    ExpectSame(contents.sources.presented, onsets);
  }
}

TEST(PresentedFramesTest, MalformedFramesAreRefusedAndChangeNothing) {
  const std::string good = EncodePresented(TwoProbes());
  const std::string head = "V1 27599870123456\n\n";
  const std::string row = "1p-4 1.2p-4 6 100 101 26970052558000 1 copy\n";
  PresentedOnsets read;
  ASSERT_TRUE(DecodePresented(head + row, read));
  const struct {
    const char* what;
    std::string payload;
  } cases[] = {
      {"no type byte", good.substr(1)},
      {"no closing line break", good.substr(0, good.size() - 1)},
      {"no reason line", "V1 27599870123456\n"},
      {"presented neither 0 nor 1", "V2 27599870123456\n\n"},
      {"a run start that is no number", "V1 x\n\n"},
      {"a time that is no number", head + "zz 1.2p-4 6 100 101 26970052558000 1 copy\n"},
      {"a time that is not finite", head + "inf 1.2p-4 6 100 101 26970052558000 1 copy\n"},
      {"digit 0", head + "1p-4 1.2p-4 0 100 101 26970052558000 1 copy\n"},
      {"digit 10", head + "1p-4 1.2p-4 10 100 101 26970052558000 1 copy\n"},
      {"a negative refresh count", head + "1p-4 1.2p-4 6 -100 101 26970052558000 1 copy\n"},
      {"no mode", head + "1p-4 1.2p-4 6 100 101 26970052558000 1\n"},
      {"a missing field", head + "1p-4 6 100 101 26970052558000 1 copy\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PresentedOnsets onsets = TwoProbes();
    EXPECT_FALSE(DecodePresented(c.payload, onsets));
    ExpectSame(onsets, TwoProbes());
  }
}

}  // namespace
}  // namespace dualtask::journal
