#include "simulation/loop_stability.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace dualtask::simulation {
namespace {

// (z - r1)(z - r2)... as coefficients, constant term first.
std::vector<double> FromRoots(const std::vector<double>& roots) {
  std::vector<double> p{1};
  for (double r : roots) {
    std::vector<double> q(p.size() + 1, 0);
    for (std::size_t k = 0; k < p.size(); ++k) {
      q[k + 1] += p[k];
      q[k] -= r * p[k];
    }
    p = q;
  }
  return p;
}

TEST(LoopStabilityTest, SchurCohnFindsRootsOutsideTheUnitCircle) {
  const struct {
    std::vector<double> polynomial;
    bool inside;
  } cases[] = {
      {FromRoots({0.5, -0.9}), true},
      {FromRoots({0.5, 1.1}), false},
      {FromRoots({0.5, 1.0}), false},  // on the circle: not stable
      {FromRoots({0.0, 0.0, 0.3}), true},
      {FromRoots({-0.99, 0.2, 0.7, -0.5}), true},
      {FromRoots({-1.01, 0.2, 0.7, -0.5}), false},
      // z² - 2·0.95·cos(1)·z + 0.95²: a complex pair of radius 0.95, and of 1.05.
      {{0.95 * 0.95, -2 * 0.95 * std::cos(1.0), 1}, true},
      {{1.05 * 1.05, -2 * 1.05 * std::cos(1.0), 1}, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(RootsInsideUnitCircle(cases[i].polynomial), cases[i].inside) << "case " << i;
  }
}

// Iterates the loop's recurrence itself from a one-pixel offset and says whether it dies away.
bool RecurrenceDecays(const LoopSettings& l) {
  const double n = l.updates_per_second;
  const double f = l.lambda / (2 * n - l.lambda);
  const int d = l.delay_steps;
  const int steps = 40000;
  std::vector<double> c(steps + 1, 0.0);
  std::vector<double> u(steps + 1, 0.0);
  const int start = d + 2;
  c[start] = 1;
  for (int k = start; k < steps; ++k) {
    u[k] = -l.operator_k * c[k - d] - l.operator_rate * n * (c[k - d] - c[k - d - 1]);
    c[k + 1] = c[k] + f * (2 * c[k] + l.gain * (u[k] + u[k - 1]));
  }
  return std::fabs(c[steps]) < 1e-3;
}

TEST(LoopStabilityTest, TheoryAgreesWithTheRecurrence) {
  const struct {
    double lambda, k, rate;
    int d;
  } cases[] = {
      {2.5, 1.5, 0, 7},   {4.5, 1.5, 0, 7}, {4.9, 1.5, 0, 7}, {2.5, 0.9, 0, 7},
      {2.5, 2.6, 0, 7},   {2.5, 3.3, 0, 7}, {6.0, 1.2, 0, 7}, {5.5, 1.5, 0.05, 7},
      {5.5, 1.5, 0.0, 7}, {3.0, 1.5, 0, 0}, {9.0, 1.5, 0, 2}, {3.5, 2.0, 0, 7},
  };
  for (const auto& c : cases) {
    LoopSettings loop;
    loop.lambda = c.lambda;
    loop.operator_k = c.k;
    loop.operator_rate = c.rate;
    loop.delay_steps = c.d;
    EXPECT_EQ(LoopIsStable(loop), RecurrenceDecays(loop))
        << "lambda " << c.lambda << " K " << c.k << " rate " << c.rate << " d " << c.d;
  }
}

TEST(LoopStabilityTest, InstabilityLambdaIsWhereTheLoopStopsHolding) {
  LoopSettings loop;  // K 1.5, d 7, 50 updates per second
  const double limit = InstabilityLambda(loop);
  EXPECT_NEAR(limit, 4.706, 0.005);
  loop.lambda = limit - 0.01;
  EXPECT_TRUE(LoopIsStable(loop));
  loop.lambda = limit + 0.01;
  EXPECT_FALSE(LoopIsStable(loop));

  // A stiffer hand loses control sooner; a hand that cannot outweigh the drift (K·g ≤ 1) never
  // holds it; a rate term buys room.
  LoopSettings stiff;
  stiff.operator_k = 2.5;
  EXPECT_LT(InstabilityLambda(stiff), limit);
  LoopSettings weak;
  weak.operator_k = 0.9;
  EXPECT_EQ(InstabilityLambda(weak), 0);
  LoopSettings leading;
  leading.operator_rate = 0.05;
  EXPECT_GT(InstabilityLambda(leading), limit);
}

TEST(LoopStabilityTest, DelayInStepsFollowsTheRefreshGrid) {
  const struct {
    double seconds;
    uint32_t refresh;
    int32_t steps;
  } cases[] = {
      {0.15, 100, 7},  // 15 periods: the cursor drawn 8 updates before the step's own
      {0.16, 100, 7}, {0.17, 100, 8}, {0.0, 100, 0}, {0.01, 100, 0}, {0.15, 60, 4},  // 9 periods
      {0.2, 75, 7},                                                                  // 15 periods
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DelaySteps(c.seconds, c.refresh), c.steps) << c.seconds << " s at " << c.refresh;
  }
}

}  // namespace
}  // namespace dualtask::simulation
