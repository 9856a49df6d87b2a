#include "export/bids/run_events.h"

#include <gtest/gtest.h>

#include <string>

#include "recording/answer_classes.h"
#include "recording/result_files_fixture.h"

namespace dualtask::bids {
namespace {

using test::Clock;
using test::EventListBuilder;

// At 60 Hz the answer window is 24 refreshes (0.4 s) and the feedback 18 (0.3 s).
EventListBuilder ThreeTrials() {
  EventListBuilder b;
  b.Start(0.0, Clock(9, 0, 0));
  // Answered during the probe: the answer hides it, the feedback follows the answer window.
  b.Probe(0.0, 5).Key(0.5, '>', true).Result(0.5, Clock(9, 0, 0.5), 1, kFalseAlarm, 0, -1, 0, 1, 0);
  b.Probe(0.5, 0).Key(0.7, '<', false);  // too late: belongs to no trial
  b.Tracking('E', 1.25, Clock(9, 0, 1.25), 1, 1, 1, 1, 3, 0, 30, 300);
  // Not answered: the result is the answer window's close, and the feedback comes with it.
  b.Probe(2.3, 4).Probe(3.8, 0).Result(4.2, Clock(9, 0, 4.2), 2, kMiss2, 1, -2, 0, 2, 1);
  // Right: no feedback word.
  b.Probe(4.6, 8)
      .Probe(6.1, 0)
      .Key(6.2, '.', true)
      .Result(6.2, Clock(9, 0, 6.2), 3, kHit, 2, -1, 1, 2, 1);
  b.Finish(6.9, Clock(9, 0, 6.9));
  return b;
}

TEST(RunEventTable, ProbesAnswersFeedbackAndBoundaryErrorsInTimeOrder) {
  EventListBuilder b = ThreeTrials();
  const RunEventSources sources{&b.list(), 60, nullptr, nullptr};
  EXPECT_EQ(RunEventTable(sources),
            "onset\tduration\tvalue\ttrial_type\ttrial\n"
            "0.000000\t0.500000\t5\tprobe\t1\n"
            "0.500000\t0.000000\t>\tresponse\t1\n"
            "0.700000\t0.000000\t<\tresponse\tn/a\n"
            "0.900000\t0.300000\tFOUT\tfeedback\t1\n"
            "1.250000\t0.000000\tn/a\tboundary\tn/a\n"
            "2.300000\t1.500000\t4\tprobe\t2\n"
            "4.200000\t0.300000\tSNELLER\tfeedback\t2\n"
            "4.600000\t1.500000\t8\tprobe\t3\n"
            "6.200000\t0.000000\t.\tresponse\t3\n");
}

// Markers are rows of their own, each before what it marks at the same onset, with how it went
// out; the task's rows have no such account.
TEST(RunEventTable, MarkersJoinAsRowsWithTheirWrites) {
  EventListBuilder b = ThreeTrials();
  RunMarkers markers;
  markers.in_use = true;
  markers.output = "serial /dev/ttyUSB1";
  MarkerRow start;
  start.code = 1;
  start.what = "run_start";
  start.sent = true;
  start.written_s = 0.0004;
  start.monotonic_s = 12.5;
  start.delay_s = 0.0004;
  MarkerRow error = start;
  error.code = 9;
  error.what = "boundary_error";
  error.sent = false;
  error.onset_s = 1.25;
  markers.rows = {start, error};
  const RunEventSources sources{&b.list(), 60, nullptr, &markers};
  const std::string table = RunEventTable(sources);
  EXPECT_EQ(table.substr(0, table.find('\n', table.find('\n') + 1) + 1),
            "onset\tduration\tvalue\ttrial_type\tsent\twrite_time\twrite_clock\tdelay\ttrial\n"
            "0.000000\t0\t1\trun_start\t1\t0.000400\t12.500000000\t0.000400\tn/a\n");
  EXPECT_NE(table.find("0.000000\t0.500000\t5\tprobe\tn/a\tn/a\tn/a\tn/a\t1\n"), std::string::npos);
  EXPECT_NE(table.find("1.250000\t0\t9\tboundary_error\t0\tn/a\tn/a\tn/a\tn/a\n"
                       "1.250000\t0.000000\tn/a\tboundary\tn/a\tn/a\tn/a\tn/a\tn/a\n"),
            std::string::npos)
      << table;
  const std::string sidecar = RunEventSidecar(sources).Text();
  for (const char* member :
       {"\"run_start\": \"a marker: ", "\"feedback\": ", "\"sent\": {", "serial /dev/ttyUSB1"}) {
    EXPECT_NE(sidecar.find(member), std::string::npos) << member;
  }
}

}  // namespace
}  // namespace dualtask::bids
