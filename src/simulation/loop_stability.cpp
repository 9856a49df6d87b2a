/*
 * Finds the λ at which the delayed tracking loop stops being stable, without simulating it. The
 * settings become a characteristic polynomial, a step-by-step reduction tests where its roots lie,
 * and the λ search repeats that test. The functions share no state.
 */
#include "simulation/loop_stability.h"

#include <algorithm>
#include <cmath>

namespace dualtask::simulation {

std::vector<double> CharacteristicPolynomial(const LoopSettings& loop) {
  const double n = loop.updates_per_second;
  // λ must stay below 2N: at 2N the divisor is 0, and above it f turns negative.
  const double f = loop.lambda / (2 * n - loop.lambda);
  const double a = 1 + 2 * f;
  // u(n) = -α·c(n-d) - β·c(n-d-1)
  const double alpha = loop.operator_k + loop.operator_rate * n;
  const double beta = -loop.operator_rate * n;
  const double fg = f * loop.gain;
  const auto d = static_cast<std::size_t>(std::max(loop.delay_steps, 0));
  // z^(d+3) - a·z^(d+2) + f·g·(α·z² + (α+β)·z + β)
  std::vector<double> p(d + 4, 0.0);
  p[d + 3] += 1;
  // With d = 0 this is p[2], which also takes f·g·α, so the terms are summed, not assigned.
  p[d + 2] -= a;
  p[2] += fg * alpha;
  p[1] += fg * (alpha + beta);
  p[0] += fg * beta;
  return p;
}

bool RootsInsideUnitCircle(std::vector<double> p) {
  while (!p.empty() && p.back() == 0) p.pop_back();
  // Roots at 0 are inside; dividing them out keeps the reduction from stalling on a zero constant.
  std::size_t zeros = 0;
  while (zeros + 1 < p.size() && p[zeros] == 0) ++zeros;
  p.erase(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(zeros));
  while (p.size() > 1) {
    const std::size_t n = p.size() - 1;
    const double a0 = p[0];
    const double an = p[n];
    // |a0/an| is the product of the roots' sizes, so 1 or more means a root on or outside the
    // circle. The negated test also rejects NaN.
    if (!(std::fabs(a0) < std::fabs(an))) return false;
    // q(z) = (an·p(z) - a0·z^n·p(1/z)) / z keeps exactly the roots inside, one fewer.
    std::vector<double> q(n);
    for (std::size_t k = 1; k <= n; ++k) q[k - 1] = an * p[k] - a0 * p[n - k];
    const double scale = std::fabs(q.back());
    if (scale == 0) return false;
    for (double& c : q) c /= scale;
    p = std::move(q);
  }
  return !p.empty();
}

bool LoopIsStable(const LoopSettings& loop) {
  return RootsInsideUnitCircle(CharacteristicPolynomial(loop));
}

double InstabilityLambda(LoopSettings loop, double tolerance) {
  const double limit = 2.0 * loop.updates_per_second;
  const double step = 0.01;
  double low = step;
  loop.lambda = low;
  if (!LoopIsStable(loop)) return 0;
  double high = low;
  // Small steps upwards bracket the first crossing; halving the whole range could land on a later
  // one.
  while (true) {
    high = std::min(low + step, limit * (1 - 1e-9));
    loop.lambda = high;
    if (!LoopIsStable(loop)) break;
    if (high >= limit * (1 - 1e-9)) return high;
    low = high;
  }
  // Here low is stable and high is not, and each halving keeps it so.
  while (high - low > tolerance) {
    loop.lambda = (low + high) / 2;
    (LoopIsStable(loop) ? low : high) = loop.lambda;
  }
  return (low + high) / 2;
}

int32_t DelaySteps(double delay_seconds, uint32_t refresh_rate) {
  const auto refreshes =
      std::max<int32_t>(1, static_cast<int32_t>(std::lround(delay_seconds * refresh_rate)));
  // Halves rounding up: 15 and 16 refreshes both give 7, and the minimum of 1 gives 0.
  return (refreshes + 1) / 2 - 1;
}

}  // namespace dualtask::simulation
