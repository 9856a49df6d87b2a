#include "recording/presented_event_times.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recording/result_files_fixture.h"

namespace dualtask {
namespace {

using test::Clock;
using test::Fields;

PresentedProbe Shown(double refresh_onset, double onset, int32_t digit) {
  PresentedProbe probe;
  probe.refresh_onset_s = refresh_onset;
  probe.onset_s = onset;
  probe.digit = digit;
  return probe;
}

// Two trials; the second probe's frame completed after the key that follows its refresh event.
void BuildRun(test::EventListBuilder& b) {
  b.Start(0.0L, Clock(9, 0, 0));
  b.Probe(0.5L, 5).Key(1.0L, '>', true).Result(1.0L, Clock(9, 0, 1), 1, kHit, 1, 1, 1, 0, 0);
  b.Probe(2.0L, 0).Probe(2.8L, 4).Key(2.81L, '<', false);
  b.Key(3.3L, '<', true).Result(3.3L, Clock(9, 0, 3), 2, kCorrectRejection, 2, 2, 2, 0, 0);
  b.Finish(5.0L, Clock(9, 0, 5));
}

PresentedOnsets FittingOnsets() {
  PresentedOnsets presented;
  presented.presented = true;
  presented.probes = {Shown(0.5, 0.5166, 5), Shown(2.8, 2.8332, 4)};
  return presented;
}

std::vector<std::string> MemoryRows(const EventList& events) {
  test::TempFolder folder;
  ResultFile file;
  EXPECT_TRUE(file.Open(folder.path() + "mem.txt"));
  WriteMemoryTable(file, events);
  EXPECT_TRUE(file.Close());
  std::vector<std::string> lines = test::Lines(test::ReadFile(folder.path() + "mem.txt"));
  lines.erase(lines.begin());  // the header
  return lines;
}

// The probe records take the presented onsets and keep their places, so the memory search
// table's RT counts from what the participant saw; the hidden probe and every other record keep
// their times.
TEST(PresentedEventTimes, ProbeRecordsTakeTheirPresentedOnsetsInPlace) {
  test::EventListBuilder b;
  BuildRun(b);
  PresentedOnsets presented = FittingOnsets();
  PutPresentedOnsetsIntoEvents(b.list(), presented);
  EXPECT_TRUE(presented.presented);
  const EventList& e = b.list();
  const std::vector<std::pair<char, double>> expected = {
      {'S', 0.0},    {'2', 0.5166}, {'K', 1.0}, {'R', 1.0}, {'2', 2.0},
      {'2', 2.8332}, {'K', 2.81},   {'K', 3.3}, {'R', 3.3}, {'F', 5.0}};
  ASSERT_EQ(e.count, expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(e.records[i + 1].kind, expected[i].first);
    EXPECT_NEAR(static_cast<double>(e.records[i + 1].time), expected[i].second, 1e-12);
  }
  const std::vector<std::string> rows = MemoryRows(e);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(Fields(rows[0])[4], "483");  // 1.0 - 0.5166 s, in whole ms
  EXPECT_EQ(Fields(rows[1])[4], "466");

  // Again (a recovery from a journal whose end had put them in already): nothing moves.
  PutPresentedOnsetsIntoEvents(b.list(), presented);
  EXPECT_TRUE(presented.presented);
  EXPECT_NEAR(static_cast<double>(e.records[2].time), 0.5166, 1e-12);
}

// Onsets that do not fit the run leave every record at its refresh event, and the run says why;
// a run whose frames were not presented is left alone.
TEST(PresentedEventTimes, OnsetsThatDoNotFitLeaveTheRefreshEventsWithTheReason) {
  struct Case {
    const char* what;
    std::vector<PresentedProbe> probes;
    const char* because;
  };
  const Case cases[] = {
      {"one short", {Shown(0.5, 0.52, 5)}, "more probes than presented"},
      {"another digit", {Shown(0.5, 0.52, 5), Shown(2.8, 2.83, 6)}, "presented onset 2"},
      {"another refresh", {Shown(0.6, 0.62, 5), Shown(2.8, 2.83, 4)}, "presented onset 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::EventListBuilder b;
    BuildRun(b);
    PresentedOnsets presented;
    presented.presented = true;
    presented.probes = c.probes;
    PutPresentedOnsetsIntoEvents(b.list(), presented);
    EXPECT_FALSE(presented.presented);
    EXPECT_NE(presented.refresh_onsets_because.find(c.because), std::string::npos)
        << presented.refresh_onsets_because;
    EXPECT_EQ(b.list().records[2].time, 0.5L);
    EXPECT_EQ(b.list().records[6].time, 2.8L);
    EXPECT_NE(ProbeOnsetsLine(presented).find("the refresh events"), std::string::npos);
  }
  test::EventListBuilder b;
  BuildRun(b);
  PresentedOnsets painted = FittingOnsets();
  painted.presented = false;
  PutPresentedOnsetsIntoEvents(b.list(), painted);
  EXPECT_EQ(b.list().records[2].time, 0.5L);
  EXPECT_EQ(ProbeOnsetsLine(painted), "");
}

}  // namespace
}  // namespace dualtask
