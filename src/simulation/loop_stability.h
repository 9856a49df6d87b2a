#pragma once

#include <cstdint>
#include <vector>

namespace dualtask::simulation {

// The linear theory of the tracking loop closed by a delayed operator. The controlled element,
// stepped N times per second with the trapezoidal rule, is
//   c(n+1) = c(n) + f·(2·c(n) + g·(u(n) + u(n-1))),  f = λ / (2N - λ),
// and the operator answers what it saw d steps earlier, with a position and a rate term:
//   u(n) = -K·c(n-d) - R·N·(c(n-d) - c(n-d-1)).
// The loop holds the cursor when every root of its characteristic polynomial lies inside the unit
// circle.

struct LoopSettings {
  double lambda = 2.5;
  double gain = 1.0;         // g, the task's input gain
  double operator_k = 1.5;   // K, pixels of hand per pixel of cursor
  double operator_rate = 0;  // R, seconds
  int32_t delay_steps = 7;   // d
  int32_t updates_per_second = 50;
};

// Coefficients of the closed loop's characteristic polynomial, constant term first.
std::vector<double> CharacteristicPolynomial(const LoopSettings& loop);

// True when every root of the polynomial (constant term first) lies strictly inside the unit
// circle (the Schur–Cohn reduction; no roots are computed).
bool RootsInsideUnitCircle(std::vector<double> coefficients);

bool LoopIsStable(const LoopSettings& loop);

// The smallest λ at which the loop (all other settings kept) is no longer stable, to within
// `tolerance`; 0 when it is not stable even for the smallest λ.
double InstabilityLambda(LoopSettings loop, double tolerance = 1e-4);

// The operator's delay d in update steps, as the recurrence above counts it. The hand acts on what
// it saw D = round(delay·refresh) refresh periods earlier (at least one), and the cursor seen then
// is the one the last update before that moment drew. With two refresh periods per update, the
// step that makes c(n+1) therefore reads a hand that answers c(n + 1 - ⌈D/2⌉): d = ⌈D/2⌉ - 1
// (7 for 0.15 s at 100 Hz).
int32_t DelaySteps(double delay_seconds, uint32_t refresh_rate);

}  // namespace dualtask::simulation
