/*
 * Holds RoundToPixel to std::lround, first on hand-picked doubles and then on 100000 random
 * offsets.
 */
#include "simulation/pixel_rounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace dualtask::simulation {
namespace {

// The hand's pixel must be the one lround gives, halves and the doubles next to them above all.
TEST(PixelRoundingTest, RoundsAsLround) {
  // The double just below 0.5 catches rounding by floor(x + 0.5): that sum rounds up to 1.0 and
  // gives 1, where lround gives 0. From 2^52 up each double is already whole and must come back
  // unchanged.
  const double cases[] = {0.0,
                          -0.0,
                          0.5,
                          -0.5,
                          1.5,
                          -1.5,
                          2.5,
                          -2.5,
                          std::nextafter(0.5, 0.0),
                          std::nextafter(-0.5, 0.0),
                          std::nextafter(0.5, 1.0),
                          std::nextafter(2.5, 0.0),
                          std::nextafter(-2.5, 0.0),
                          0x1p52 - 0.5,
                          -(0x1p52 - 0.5),
                          0x1p52,
                          -0x1p52,
                          0x1p53 + 2,
                          1e15 + 0.5};
  for (const double x : cases) EXPECT_EQ(RoundToPixel(x), std::lround(x)) << x;
  // The fixed seed gives the same draws on each run, so a failure can be repeated.
  std::mt19937_64 random(7);
  std::normal_distribution<double> offsets(0.0, 300.0);
  for (int i = 0; i < 100000; ++i) {
    const double x = offsets(random);
    ASSERT_EQ(RoundToPixel(x), std::lround(x)) << x;
  }
}

}  // namespace
}  // namespace dualtask::simulation
