// When the polling thread sleeps: which reading comes next, and how the margin follows lateness.

#include "timing/wake_planner.h"

#include <gtest/gtest.h>

namespace dualtask::timing {
namespace {

TEST(NextReading, PicksTheUpdateLineTheSentinelOrTheNextFrame) {
  // A frame of 1000 lines from 1 000 000 ns lasting 10 ms: line n is drawn at 1 ms + n * 10 us.
  const FrameTiming frame{1'000'000, 10'000'000, 1000};
  struct Case {
    const char* what;
    uint32_t latest;
    bool update_waits;
    uint32_t minimum;
    uint64_t due;
    bool punctual;
  };
  const Case cases[] = {
      {"early in the frame: the sentinel half-way down", 3, false, 0, 6'000'000, false},
      {"past the sentinel: the next frame", 760, false, 0, 11'000'000, true},
      {"a held-back update before the sentinel comes first", 3, true, 300, 4'000'000, true},
      {"a held-back update after the sentinel waits for it", 3, true, 900, 6'000'000, false},
      {"past the sentinel, the update line is next", 760, true, 900, 10'000'000, true},
      {"the update line already passed", 950, true, 900, 11'000'000, true},
      {"an update line beyond the frame is never reached", 760, true, 1000, 11'000'000, true},
      {"no update waits: its line does not matter", 3, false, 300, 6'000'000, false},
  };
  for (const Case& c : cases) {
    const NextReading next = NextReadingNs(frame, c.latest, c.update_waits, c.minimum);
    EXPECT_EQ(next.due_ns, c.due) << c.what;
    EXPECT_EQ(next.punctual, c.punctual) << c.what;
  }
}

TEST(NextReading, NumberedFramesNeedNoSentinelReading) {
  // A boundary that passes unread is still counted by the frame's number, so the thread sleeps
  // to the next frame or the update line.
  FrameTiming frame{1'000'000, 10'000'000, 1000};
  frame.indexed = true;
  frame.index = 7;
  struct Case {
    const char* what;
    uint32_t latest;
    bool update_waits;
    uint32_t minimum;
    uint64_t due;
  };
  const Case cases[] = {
      {"early in the frame: the next frame", 3, false, 0, 11'000'000},
      {"a held-back update line after the middle", 3, true, 900, 10'000'000},
      {"the update line already passed", 950, true, 900, 11'000'000},
  };
  for (const Case& c : cases) {
    const NextReading next = NextReadingNs(frame, c.latest, c.update_waits, c.minimum);
    EXPECT_EQ(next.due_ns, c.due) << c.what;
    EXPECT_TRUE(next.punctual) << c.what;
  }
}

TEST(NextReading, UpdateLineTimeIsRoundedUpSoTheReadingSeesTheLine) {
  // 3 lines in 10 ns: line 1 begins at 3.33 ns, so the reading must come at 4.
  const NextReading next = NextReadingNs(FrameTiming{0, 10, 3}, 0, true, 1);
  EXPECT_EQ(next.due_ns, 4u);
}

TEST(WakeMargin, WidensAtOnceAfterALateWakeUpAndNarrowsSlowly) {
  WakeMargin margin;
  const uint64_t frame = 10'000'000;
  // Punctual wake-ups narrow the margin to its floor.
  for (int i = 0; i < 400; ++i) margin.Record(10'000);
  EXPECT_EQ(margin.margin_ns(), WakeMargin::kMinimumNs);
  EXPECT_EQ(margin.WakeAt(50'000'000, frame), 50'000'000 - WakeMargin::kMinimumNs);

  margin.Record(200'000);
  EXPECT_EQ(margin.margin_ns(), 200'000 + WakeMargin::kGuardNs);
  margin.Record(0);
  EXPECT_GT(margin.margin_ns(), 200'000u);  // one good wake-up does not undo a bad one

  // Lateness beyond what polling can cover is capped, and a short period caps it further.
  margin.Record(5'000'000);
  EXPECT_EQ(margin.margin_ns(), WakeMargin::kMaximumNs);
  EXPECT_EQ(margin.WakeAt(50'000'000, 1'000'000), 50'000'000 - 250'000);
  EXPECT_EQ(margin.worst_lateness_ns(), 5'000'000u);
  // Early wake-ups count as punctual.
  margin.Record(-1'000);
  EXPECT_EQ(margin.WakeAt(100, frame), 0u);
}

}  // namespace
}  // namespace dualtask::timing
