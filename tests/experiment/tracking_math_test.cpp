#include "experiment/tracking_math.h"

#include <gtest/gtest.h>

namespace dualtask {
namespace {

TEST(TrackingMathTest, StepFactorUsesTheWholeUpdatesPerSecond) {
  EXPECT_DOUBLE_EQ(TrackingStepFactor(2.5, 50), 2.5 / 97.5);
  EXPECT_DOUBLE_EQ(TrackingStepFactor(2.5, 30), 2.5 / 57.5);
  EXPECT_DOUBLE_EQ(TrackingStepFactor(2.5, 37), 2.5 / 71.5);  // 75 Hz: 37 updates, not 37.5
}

// With the mouse held at the centre every step multiplies the offset by (2N + λ) / (2N - λ); from
// +1 at 100 Hz and λ 2.5 the 114th step is the first to reach the boundary at 290.
TEST(TrackingMathTest, UnattendedCursorReachesTheBoundaryOnStep114) {
  const double f = TrackingStepFactor(2.5, 50);
  Extended offset = 1;
  int step = 0;
  while (!ReachedBoundary(offset, 290)) {
    offset += TrackingIncrement(offset, 0, 1.0, f);
    ++step;
    ASSERT_LT(step, 1000);
  }
  EXPECT_EQ(step, 114);
  EXPECT_GT(offset, 290);
}

TEST(TrackingMathTest, InputEntersAsTheSumOfThisAndThePreviousStep) {
  const double f = TrackingStepFactor(2.5, 50);
  Extended offset = 0;
  const double first = TrackingIncrement(offset, 0 + 10, 1.0, f);
  EXPECT_DOUBLE_EQ(first, 10 * f);
  offset += first;
  const double second = TrackingIncrement(offset, 10 + 10, 1.0, f);
  EXPECT_DOUBLE_EQ(second, (20 * f + 20) * f);
}

TEST(TrackingMathTest, IncrementIsRoundedToADoubleBeforeItIsAdded) {
  // 1/3 in extended precision differs from 1/3 as a double; the increment must be the double.
  const double increment = TrackingIncrement(0.5L / 3, 0, 1.0, 1.0);
  EXPECT_EQ(increment, static_cast<double>(1.0L / 3));
  EXPECT_NE(static_cast<Extended>(increment), 1.0L / 3);
}

TEST(TrackingMathTest, BoundaryIsReachedAtExactlyTheMaximumDeviation) {
  EXPECT_TRUE(ReachedBoundary(290, 290));
  EXPECT_TRUE(ReachedBoundary(-290, 290));
  EXPECT_TRUE(ReachedBoundary(300.5L, 290));
  EXPECT_FALSE(ReachedBoundary(290 - 0.0001L, 290));
  EXPECT_FALSE(ReachedBoundary(-(290 - 0.0001L), 290));
}

TEST(TrackingMathTest, OffsetsRoundHalvesToEven) {
  const struct {
    Extended offset;
    int32_t pixels;
  } cases[] = {{0.5L, 0},   {1.5L, 2},    {2.5L, 2},   {-0.5L, 0},
               {-1.5L, -2}, {2.4999L, 2}, {2.5001L, 3}};
  for (const auto& c : cases) EXPECT_EQ(RoundOffset(c.offset), c.pixels) << double(c.offset);
}

}  // namespace
}  // namespace dualtask
