#include "report/session_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "recording/result_files_fixture.h"

namespace dualtask::report {
namespace {

using test::EventListBuilder;

ReportInputs Inputs100Hz() {
  ReportInputs inputs;
  inputs.header.refresh_rate = 100;
  inputs.header.maximum_deviation = 290;
  inputs.header.memory_set = {2, 5, 7, 9};
  return inputs;
}

// Recorded movements around a boundary error, an update that came late, and three trials: a hit
// on a member, a MISS2 on a non-member and a MISS1 on a member.
EventList& MovementRun(EventListBuilder& b) {
  b.Start(0, 0)
      .Move(0.02L, 5, 0)
      .Move(0.04L, 8, 0)
      .Tracking('E', 0.06L, 0, 0, 1, 0, 0, 3, 0, 0, 0)
      .Move(0.06L, 290, 0)  // the error's step: the cursor stopped at the right boundary
      .Move(0.10L, -1, 0)   // after the restart update, which records no movement
      .Move(0.12L, -2, 0)
      .Move(0.17L, -3, 0)  // one update late
      .Probe(0.20L, 5)
      .Key(0.7537L, '.', true)
      .Result(0.7537L, 0, 1, kHit, 0, 1, 1, 0, 1)
      .Probe(1.70L, 0)
      .Probe(2.50L, 4)
      .Probe(4.00L, 0)
      .Result(4.40L, 0, 2, kMiss2, 0, 0, 1, 1, 1)
      .Probe(4.80L, 7)
      .Key(5.30L, '<', true)
      .Result(5.30L, 0, 3, kMiss1, 0, -1, 1, 2, 1)
      .Finish(6.0L, 0);
  return b.list();
}

TEST(SessionReportTest, TrialsCarryClassProbeAndReactionTime) {
  EventListBuilder b;
  const SessionReport r = BuildSessionReport(Inputs100Hz(), MovementRun(b));

  ASSERT_EQ(r.trials.size(), 3u);
  struct Expected {
    int32_t answer_class;
    int32_t probe;
    std::optional<double> reaction_ms;
  };
  const Expected expected[] = {{kHit, 5, 553.0}, {kMiss2, 4, std::nullopt}, {kMiss1, 7, 500.0}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r.trials[i].number, static_cast<int32_t>(i + 1));
    EXPECT_EQ(r.trials[i].answer_class, expected[i].answer_class);
    EXPECT_EQ(r.trials[i].probe, expected[i].probe);
    EXPECT_EQ(r.trials[i].reaction_ms, expected[i].reaction_ms);
  }
  EXPECT_EQ(r.classes[kHit].count, 1);
  EXPECT_EQ(r.classes[kMiss1].count, 1);
  EXPECT_EQ(r.classes[kMiss2].count, 1);
  EXPECT_EQ(r.classes[kCorrectRejection].count, 0);
  EXPECT_EQ(r.classes[kHit].mean_reaction_ms, 553.0);
  EXPECT_FALSE(r.classes[kMiss2].mean_reaction_ms.has_value());
  // Two of the probes were members of the set; one of them was hit.
  ASSERT_TRUE(r.hit_rate.has_value());
  EXPECT_DOUBLE_EQ(*r.hit_rate, 0.5);
  // 1.5 s of probe and 0.4 s of answer window at 100 Hz.
  EXPECT_DOUBLE_EQ(r.answer_deadline_ms, 1900.0);
  EXPECT_DOUBLE_EQ(r.header.duration_seconds, 6.0);
}

TEST(SessionReportTest, MovementsGiveOffsetsErrorSidesAndEveryUpdateInterval) {
  EventListBuilder b;
  const SessionReport r = BuildSessionReport(Inputs100Hz(), MovementRun(b));

  EXPECT_TRUE(r.movements_recorded);
  EXPECT_EQ(r.offsets.size(), 6u);
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_EQ(r.errors[0].side, 1);
  // The stretch over the restart update (0.06 to 0.10) is two updates long and is left out.
  std::vector<double> intervals;
  for (const UpdateInterval& u : r.update_intervals) intervals.push_back(u.interval);
  const std::vector<double> expected = {0.02, 0.02, 0.02, 0.05};
  ASSERT_EQ(intervals.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(intervals[i], expected[i], 1e-12);
  EXPECT_FALSE(r.intervals_are_means);
  EXPECT_DOUBLE_EQ(r.nominal_update_interval, 0.02);
  EXPECT_NEAR(*r.largest_interval, 0.05, 1e-12);
  EXPECT_EQ(r.late_intervals, 1);
}

TEST(SessionReportTest, WithoutMovementsSecondsGiveDeviationsAndMeanIntervals) {
  EventListBuilder b;
  b.Start(0, 0)
      .Tracking('U', 1.0L, 0, 1, 0, 0, 0, 50, 0, 100, 800)
      .Tracking('E', 1.5L, 0, 1, 1, 0, 0, 20, 0, 40, 80)
      .Tracking('U', 2.02L, 0, 2, 1, 0, 0, 30, 0, 60, 120)
      .Tracking('U', 3.0L, 0, 3, 1, 0, 0, 0, 0, 0, 0)  // a second without samples
      .Tracking('E', 70.0L, 0, 60, 2, 0, 0, 10, 0, 10, 10)
      .Finish(130.0L, 0);
  const SessionReport r = BuildSessionReport(Inputs100Hz(), b.list());

  EXPECT_FALSE(r.movements_recorded);
  ASSERT_EQ(r.seconds.size(), 2u);
  EXPECT_DOUBLE_EQ(r.seconds[0].aae, 2.0);
  EXPECT_DOUBLE_EQ(r.seconds[0].rms, 4.0);
  EXPECT_EQ(r.seconds[0].errors, 0);
  // The error's partial second counts in the second it falls in.
  EXPECT_EQ(r.seconds[1].samples, 50);
  EXPECT_EQ(r.seconds[1].errors, 1);
  EXPECT_DOUBLE_EQ(r.seconds[1].aae, 2.0);
  EXPECT_DOUBLE_EQ(r.seconds[1].rms, 2.0);

  ASSERT_EQ(r.errors.size(), 2u);
  EXPECT_EQ(r.errors[0].side, 0);
  EXPECT_EQ(r.errors_per_minute, (std::vector<int32_t>{1, 1, 0}));

  // Every second is 50 updates long; a second without samples still completed.
  ASSERT_TRUE(r.intervals_are_means);
  ASSERT_EQ(r.update_intervals.size(), 3u);
  EXPECT_NEAR(r.update_intervals[0].interval, 0.02, 1e-12);
  EXPECT_NEAR(r.update_intervals[1].interval, 0.0204, 1e-12);
  EXPECT_NEAR(r.update_intervals[2].interval, 0.0196, 1e-12);
  EXPECT_NEAR(*r.largest_interval, 0.0204, 1e-12);
  EXPECT_EQ(r.late_intervals, 0);  // means hide single late updates: not counted
}

TEST(SessionReportTest, AnEmptyRunStillHasAMinuteAndNoRates) {
  EventListBuilder b;
  b.Start(0, 0).Finish(0.5L, 0);
  const SessionReport r = BuildSessionReport(Inputs100Hz(), b.list());
  EXPECT_EQ(r.errors_per_minute, (std::vector<int32_t>{0}));
  EXPECT_FALSE(r.hit_rate.has_value());
  EXPECT_FALSE(r.largest_interval.has_value());
  EXPECT_TRUE(r.trials.empty());
}

TEST(SessionReportTest, TimingFactsCountTheRegisteredTimingErrors) {
  struct Case {
    std::string log;
    int32_t missed;
    int32_t late;
  };
  const Case cases[] = {
      {"", 0, 0},
      {"Run started\r\nExtreme accuracy 1.2 on update #5\r\n", 0, 0},
      {"ERROR: Erroneous video event count 3 on update #7\r\nERROR: Periods left negative!\r\n"
       "ERROR: Periods left negative!\r\n",
       1, 2},
      // Only registered errors count, not a line that merely mentions one.
      {"note: ERROR: Periods left negative!\r\nERROR: Erroneous video event count 1 on update #2",
       1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    const TimingFacts facts = TimingFactsFromLog(c.log);
    EXPECT_EQ(facts.missed_refreshes, c.missed);
    EXPECT_EQ(facts.late_updates, c.late);
  }
}

TEST(SessionReportTest, HeaderFieldsShowWhatIsNotKnown) {
  SessionReport r;
  r.header.participant = "07";
  r.header.lambda = 2.5;
  r.header.gain = 1.5e-6;
  r.header.refresh_rate = 60;
  r.header.memory_set = {4, 1, 8, 5};
  auto value = [](const std::vector<HeaderField>& fields, const std::string& label) {
    for (const HeaderField& f : fields) {
      if (f.label == label) return f.value;
    }
    return std::string("(missing)");
  };
  auto fields = HeaderFields(r);
  EXPECT_EQ(value(fields, "Participant"), "07");
  EXPECT_EQ(value(fields, "Lambda"), "2.5");
  EXPECT_EQ(value(fields, "Gain"), "1.5E-6");
  EXPECT_EQ(value(fields, "Refresh rate"), "60 Hz");
  EXPECT_EQ(value(fields, "Memory set"), "4,1,8,5");
  EXPECT_EQ(value(fields, "Display"), "not known");
  r.header.display_back_end = "clock:60";
  r.header.display_locked = false;
  EXPECT_EQ(value(HeaderFields(r), "Display"), "clock:60, not locked");
}

}  // namespace
}  // namespace dualtask::report
