// The polling loop's decisions as tables: which frames a reading makes due, which it gives up or
// refuses to count, and when a reading delivers the update.

#include "timing/poll_decision.h"

#include <gtest/gtest.h>

namespace dualtask::timing {
namespace {

constexpr Extended kPeriod = 0.01L;  // 100 Hz

TEST(PollDecisionTest, TheRunsFirstReadingCountsOnlyFramesBegunAfterTheMark) {
  const struct {
    Extended frame_start;  // of the frame read, seconds after the mark
    int64_t frames;
  } cases[] = {
      {-0.004L, 0},  // the mark fell in the frame being read
      {0, 0},        // the frame began with the mark
      {5e-7L, 0},    // as good as with it
      {0.003L, 1},   // the next frame, read in time
      {0.01L, 1},    // a mark on a frame's start, read a whole frame later: that frame is not ours
      {0.013L, 2},   // read a frame late
      {0.05L, 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FramesBegunAfterMark(c.frame_start, kPeriod), c.frames)
        << static_cast<double>(c.frame_start);
  }
}

TEST(PollDecisionTest, AReadingMakesDueTheFramesSinceTheLastOneDelivered) {
  const struct {
    const char* what;
    int64_t last_index;
    Extended last_start;
    int64_t index;
    Extended start;
    int64_t from_index;  // frames after this one are due
    Extended from_start;
    uint64_t given_up;
  } cases[] = {
      {"the same frame", 10, 0.10L, 10, 0.10L, 10, 0.10L, 0},
      {"the next frame", 10, 0.10L, 11, 0.11L, 10, 0.10L, 0},
      {"three frames on, in time", 10, 0.10L, 13, 0.13L, 10, 0.10L, 0},
      // Numbers 40 ahead while 3 frames' time passed: only those 3 are delivered.
      {"numbers that run ahead", 10, 0.10L, 50, 0.13L, 47, 0.10L, 0},
      // A frame that begins before the last one delivered: one frame, not a catch-up.
      {"a start before the last", 10, 0.10L, 12, 0.05L, 11, 0.10L, 0},
      // 80 frames late at 100 Hz: the 30 beyond the longest catch-up (50) are given up.
      {"a stall of 80 frames", 10, 0.10L, 90, 0.90L, 40, 0.40L, 30},
  };
  const int64_t longest = LongestCatchUp(kPeriod);
  ASSERT_EQ(longest, 50);
  for (const auto& c : cases) {
    const FramesDue due =
        DueFrames({c.last_index, c.last_start}, c.index, c.start, kPeriod, longest);
    EXPECT_EQ(due.from.index, c.from_index) << c.what;
    EXPECT_NEAR(static_cast<double>(due.from.start), static_cast<double>(c.from_start), 1e-12)
        << c.what;
    EXPECT_EQ(due.given_up, c.given_up) << c.what;
  }
  EXPECT_EQ(LongestCatchUp(1.0L), 1) << "a frame slower than the longest catch-up";
}

TEST(PollDecisionTest, WithoutFrameNumbersABoundaryIsADropOfMoreThan100Lines) {
  const struct {
    uint32_t previous, line;
    bool boundary;
  } cases[] = {
      {805, 0, true},  {700, 599, true},  {700, 600, false}, {100, 0, false},
      {0, 805, false}, {432, 432, false}, {101, 0, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BoundaryByDrop(c.previous, c.line), c.boundary) << c.previous << " -> " << c.line;
  }
}

TEST(PollDecisionTest, AReadingDeliversTheUpdateOnceDueAndTheBeamIsAtItsLine) {
  const struct {
    uint32_t refresh_periods;
    int32_t periods_left;
    uint32_t line;
    uint32_t minimum_line;
    bool due;
  } cases[] = {
      {2, 0, 432, 432, true},  {2, 0, 433, 432, true},  {2, -1, 500, 432, true},
      {2, 0, 431, 432, false}, {2, 1, 700, 432, false}, {0, 0, 700, 432, false},
      {1, 0, 0, 0, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UpdateDueAtLine(c.refresh_periods, c.periods_left, c.line, c.minimum_line), c.due)
        << c.refresh_periods << " " << c.periods_left << " " << c.line << " " << c.minimum_line;
  }
  EXPECT_DOUBLE_EQ(static_cast<double>(UpdateAccuracy(100, 2, 1.02L, 1.0L)), 1.0);
  EXPECT_DOUBLE_EQ(static_cast<double>(UpdateAccuracy(100, 2, 1.03L, 1.0L)), 1.5);
}

}  // namespace
}  // namespace dualtask::timing
