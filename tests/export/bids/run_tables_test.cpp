/*
 * Feeds hand-built event lists to the collectors for the trial and second tables and compares the
 * rows with worked values. An EventListBuilder takes the events in time order; CollectTrialRows
 * joins a probe with its valid key and its result, and CollectSecondRows adds up the tracking
 * records of a second. For a presented run the same list is paired with PresentedOnsets, which
 * PresentedOnsetsMismatch checks against the list's probes.
 */
#include "export/bids/run_tables.h"

#include <gtest/gtest.h>

#include <cmath>

#include "recording/result_files_fixture.h"

namespace dualtask::bids {
namespace {

using test::Clock;
using test::EventListBuilder;

// Trials of every outcome, with responses that do not count mixed in.
TEST(BidsTrialRowsTest, OneRowPerResultWithItsProbeAnswerAndTime) {
  EventListBuilder b;
  b.Start(0.0, Clock(9, 0, 0));
  // The key at 0.15 is marked invalid and must be passed over, so the response time runs from the
  // onset to the second key: 0.6 - 0.1 = 0.5.
  b.Probe(0.1, 5).Key(0.15, '>', false).Key(0.6, '>', true);  // early key, then a HIT
  b.Result(0.6, Clock(9, 0, 1), 1, 1, 0, 1, 1, 0, 0).Probe(0.61, 0).Key(0.7, '<', false);
  // A probe event with digit 0 hides the digit and opens no row. No key comes before the result,
  // so the row's three response fields stay empty.
  b.Probe(2.4, 4).Probe(3.9, 0).Result(4.3, Clock(9, 0, 5), 2, 0, 1, 0, 1, 1, 1);  // MISS2
  // The response time counts from the onset even when the digit is already hidden: 6.3 - 4.7 =
  // 1.6.
  b.Probe(4.7, 4).Probe(6.2, 0).Key(6.3, 'q', true);  // a late answer in the window: CR
  b.Result(6.3, Clock(9, 0, 7), 3, 2, 2, 1, 2, 1, 1);
  // In this result the last two counts differ, 2 and 3. The row's tracking_errors must be the last
  // one, 3.
  b.Probe(7.0, 8).Key(7.5, '.', true).Result(7.5, Clock(9, 0, 8), 4, 3, 3, 0, 2, 2, 3);  // FA
  b.Probe(7.6, 0).Probe(9.3, 1).Key(9.8, ' ', true);  // MISS1, a blank typed
  b.Result(9.8, Clock(9, 0, 10), 5, 4, 4, -1, 2, 3, 3);
  b.Finish(10.0, Clock(9, 0, 11));

  const std::vector<TrialRow> rows = CollectTrialRows(b.list(), {5, 1, 8, 2});
  struct Expected {
    int32_t trial;
    double onset;
    int32_t probe;
    bool member;
    int32_t answer_class;
    int yes;  // -1: no response
    double rt;
    char key;
    int32_t score;
    int32_t tracking_errors;
  };
  const Expected expected[] = {
      {1, 0.1, 5, true, 1, 1, 0.5, '>', 1, 0},  {2, 2.4, 4, false, 0, -1, 0, 0, 0, 1},
      {3, 4.7, 4, false, 2, 0, 1.6, 'q', 1, 1}, {4, 7.0, 8, true, 3, 1, 0.5, '.', 0, 3},
      {5, 9.3, 1, true, 4, 0, 0.5, ' ', -1, 3},
  };
  // Stops the test on a wrong count, because the loop indexes expected by the number of rows.
  ASSERT_EQ(rows.size(), std::size(expected));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const TrialRow& r = rows[i];
    const Expected& e = expected[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(r.trial, e.trial);
    EXPECT_DOUBLE_EQ(r.onset, e.onset);
    EXPECT_EQ(r.probe, e.probe);
    EXPECT_EQ(r.answer_class, e.answer_class);
    EXPECT_EQ(r.score, e.score);
    EXPECT_EQ(r.tracking_errors, e.tracking_errors);
    if (e.yes < 0) {
      EXPECT_FALSE(r.response_yes.has_value());
      EXPECT_FALSE(r.response_time.has_value());
      EXPECT_FALSE(r.key.has_value());
    } else {
      // The three fields are filled or empty together. The assertion also keeps the lines below
      // from dereferencing an empty optional.
      ASSERT_TRUE(r.response_yes && r.response_time && r.key);
      EXPECT_EQ(*r.response_yes, e.yes == 1);
      EXPECT_NEAR(*r.response_time, e.rt, 1e-12);
      EXPECT_EQ(*r.key, e.key);
    }
  }
  // Member or not is decided by the set the run had (8 is in it, 4 is not).
  EXPECT_TRUE(rows[3].in_memory_set);
  EXPECT_FALSE(rows[1].in_memory_set);
}

// The refresh onset and the digit tie the entry to a probe event of the list; the other onset is
// the time that goes into the row.
PresentedProbe Shown(double refresh_onset, double onset, int32_t digit, int64_t late = 0) {
  PresentedProbe probe;
  probe.refresh_onset_s = refresh_onset;
  probe.onset_s = onset;
  probe.digit = digit;
  probe.refreshes_late = late;
  return probe;
}

// A presented run's probes take their onsets (and the response times count) from the frames'
// completions; the onsets fit only one for one with the run's probe events.
TEST(BidsTrialRowsTest, PresentedOnsetsReplaceTheRefreshOnsetsWhenTheyFit) {
  EventListBuilder b;
  b.Start(0.0, Clock(9, 0, 0));
  b.Probe(0.1, 5).Key(0.6, '>', true).Result(0.6, Clock(9, 0, 1), 1, 1, 0, 1, 1, 0, 0);
  b.Probe(0.61, 0).Probe(2.4, 4).Probe(3.9, 0).Result(4.3, Clock(9, 0, 5), 2, 0, 1, 0, 1, 1, 1);
  b.Finish(5.0, Clock(9, 0, 5));

  PresentedOnsets presented;
  presented.presented = true;
  // The refresh onsets 0.1 and 2.4 and the digits repeat the list's shown probes. The events that
  // hide a digit, at 0.61 and 3.9, get no entry.
  presented.probes = {Shown(0.1, 0.1334, 5, 1), Shown(2.4, 2.4166, 4)};
  EXPECT_EQ(PresentedOnsetsMismatch(b.list(), presented), "");
  const std::vector<TrialRow> rows = CollectTrialRows(b.list(), {5, 1, 8, 2}, &presented);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_DOUBLE_EQ(rows[0].onset, 0.1334);
  ASSERT_TRUE(rows[0].response_time.has_value());
  EXPECT_NEAR(*rows[0].response_time, 0.6 - 0.1334, 1e-12);
  EXPECT_EQ(rows[0].refreshes_late, 1);
  EXPECT_DOUBLE_EQ(rows[1].onset, 2.4166);
  EXPECT_EQ(rows[1].refreshes_late, 0);
  EXPECT_FALSE(rows[1].response_time.has_value());
  // Without them nothing changes.
  const std::vector<TrialRow> refresh = CollectTrialRows(b.list(), {5, 1, 8, 2});
  EXPECT_DOUBLE_EQ(refresh[0].onset, 0.1);
  // Absent rather than 0, since 0 would say that the probe was presented on time.
  EXPECT_FALSE(refresh[0].refreshes_late.has_value());

  struct Case {
    const char* what;
    std::vector<PresentedProbe> probes;
    const char* mismatch;
  };
  // These differ from the matching onsets in number, in a digit or in a refresh onset. The
  // messages count probes from 1.
  const Case cases[] = {
      {"one short", {Shown(0.1, 0.11, 5)}, "more probes than presented"},
      {"one too many",
       {Shown(0.1, 0.11, 5), Shown(2.4, 2.41, 4), Shown(4.4, 4.41, 7)},
       "fewer probes (2) than presented onsets (3)"},
      {"another digit",
       {Shown(0.1, 0.11, 5), Shown(2.4, 2.41, 6)},
       "presented onset 2 is not the run's probe 2"},
      {"another refresh",
       {Shown(0.1166, 0.13, 5), Shown(2.4, 2.41, 4)},
       "presented onset 1 is not the run's probe 1"},
  };
  for (const Case& c : cases) {
    PresentedOnsets wrong;
    wrong.presented = true;
    wrong.probes = c.probes;
    EXPECT_NE(PresentedOnsetsMismatch(b.list(), wrong).find(c.mismatch), std::string::npos)
        << c.what << ": " << PresentedOnsetsMismatch(b.list(), wrong);
  }
}

TEST(BidsSecondRowsTest, ErrorSegmentsBelongToTheirSecondAndEmptySecondsStay) {
  EventListBuilder b;
  b.Start(0.0, Clock(9, 0, 0));
  // The 'E' record holds the sums up to its error and the 'U' record those of the rest of the
  // second, so the first second has 20 + 30 = 50 samples.
  b.Tracking('E', 0.4, Clock(9, 0, 0), 0, 1, 0, 0, 20, 0, 100, 600);
  b.Tracking('U', 1.0, Clock(9, 0, 1), 1, 1, 0, 0, 30, 0, 200, 2400);
  b.Tracking('U', 2.0, Clock(9, 0, 2), 2, 1, 0, 0, 0, 0, 0, 0);  // no steps in this second
  b.Tracking('E', 2.5, Clock(9, 0, 2), 2, 2, 0, 0, 10, 0, 50, 250);
  // An error without new samples still counts as an error but adds nothing to the sums.
  b.Tracking('E', 2.7, Clock(9, 0, 2), 2, 3, 0, 0, 0, 0, 0, 0);
  b.Tracking('U', 3.0, Clock(9, 0, 3), 3, 3, 0, 0, 40, 0, 150, 1000);

  const std::vector<SecondRow> rows = CollectSecondRows(b.list());
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].second, 1u);
  EXPECT_EQ(rows[0].samples, 50u);
  EXPECT_EQ(rows[0].errors, 1);
  EXPECT_DOUBLE_EQ(*rows[0].aae, 300.0 / 50);
  // Squares are added over both records before the mean is taken: (600 + 2400) / 50 = 60, and its
  // root is about 7.75.
  EXPECT_DOUBLE_EQ(*rows[0].rms, std::sqrt(3000.0 / 50));
  EXPECT_EQ(rows[1].samples, 0u);
  // With 0 samples there is nothing to divide by, so the means are absent while the row itself
  // stays.
  EXPECT_FALSE(rows[1].aae.has_value());
  EXPECT_FALSE(rows[1].rms.has_value());
  EXPECT_EQ(rows[1].errors, 0);
  // The running error count goes from 1 to 3 in this second, and the row holds the difference.
  EXPECT_EQ(rows[2].errors, 2);
  EXPECT_EQ(rows[2].samples, 50u);
  EXPECT_DOUBLE_EQ(*rows[2].aae, 200.0 / 50);
  EXPECT_DOUBLE_EQ(rows[2].time, 3.0);
}

}  // namespace
}  // namespace dualtask::bids
