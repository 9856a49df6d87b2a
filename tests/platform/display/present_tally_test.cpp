// The account of presented frames that goes into the run's timing lines.

#include "platform/display/present_tally.h"

#include <gtest/gtest.h>

#include <vector>

namespace dualtask::display {
namespace {

constexpr uint64_t kMs = 1'000'000;

PresentedFrame Frame(uint64_t target, uint64_t msc, uint64_t latency_ms,
                     PresentMode mode = PresentMode::kCopy) {
  PresentedFrame frame;
  frame.target_msc = target;
  frame.msc = msc;
  frame.requested_ns = 1000 * kMs;
  frame.ust_ns = frame.requested_ns + latency_ms * kMs;
  frame.mode = mode;
  return frame;
}

TEST(PresentTally, CountsLateAndSkippedFramesAndTheLatency) {
  EXPECT_EQ(PresentTally().Line(), "");

  PresentTally tally;
  tally.Add(Frame(100, 100, 10));                      // on time
  tally.Add(Frame(101, 101, 14, PresentMode::kFlip));  // on time, flipped
  tally.Add(Frame(102, 104, 50));                      // two refreshes late
  tally.Add(Frame(103, 103, 0, PresentMode::kSkip));   // replaced before its refresh
  tally.Add(Frame(0, 200, 20));                        // meant for no known refresh: not late
  tally.Add(Frame(106, 105, 12));                      // before its refresh: not late
  EXPECT_EQ(tally.presented(), 5u);
  EXPECT_EQ(tally.late(), 1u);
  EXPECT_EQ(tally.skipped(), 1u);
  EXPECT_EQ(tally.most_late(), 2u);
  // Latencies 10, 14, 50, 20, 12: the median of an odd count is the middle one.
  EXPECT_DOUBLE_EQ(tally.LatencyMedianNs(), 14.0 * kMs);
  EXPECT_DOUBLE_EQ(tally.LatencyMaxNs(), 50.0 * kMs);
  EXPECT_EQ(tally.Line(),
            "Presented: 5 frames, 1 late (up to 2 refreshes), 1 skipped; request to completion "
            "median 14.0 ms, max 50.0 ms");
}

TEST(PresentTally, SaysHowTheShownFramesCompleted) {
  struct Case {
    std::vector<PresentMode> modes;
    const char* line;
  };
  const Case cases[] = {
      {{}, ""},
      {{PresentMode::kSkip}, ""},
      {{PresentMode::kCopy, PresentMode::kCopy, PresentMode::kSkip},
       "Compositing: the presented frames complete as Copy"},
      {{PresentMode::kFlip, PresentMode::kFlip},
       "Compositing: the presented frames complete as Flip"},
      {{PresentMode::kCopy, PresentMode::kFlip, PresentMode::kFlip, PresentMode::kSuboptimalCopy},
       "Compositing: the presented frames complete as Flip (2 frames), Copy (1), Suboptimal "
       "copy (1)"},
  };
  for (const Case& c : cases) {
    PresentTally tally;
    for (const PresentMode mode : c.modes) tally.Add(Frame(1, 1, 10, mode));
    EXPECT_EQ(tally.CompletionLine(), c.line) << c.modes.size();
  }
}

}  // namespace
}  // namespace dualtask::display
