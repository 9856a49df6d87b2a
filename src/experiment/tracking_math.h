#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "core/extended.h"

namespace dualtask {

// The arithmetic of one tracking step, kept apart so that the exact rounding can be checked without
// a window. The cursor obeys dc/dt = λ (c + g u), discretised with the trapezoidal rule at N steps
// per second: c(n+1) = c(n) + f (2 c(n) + g (u(n) + u(n-1))), f = λ / (2N - λ).

// f, computed in extended precision and stored as a double.
inline double TrackingStepFactor(double lambda, int32_t updates_per_second) {
  const Extended l = lambda;
  return static_cast<double>(l / (Extended{2} * updates_per_second - l));
}

// The increment of one step: evaluated in extended precision (the integer input sum converted
// exactly), then rounded to a double before the caller adds it to the extended offset.
inline double TrackingIncrement(Extended offset, int32_t input_sum, double gain,
                                double step_factor) {
  const Extended d = (offset * 2 + static_cast<Extended>(input_sum) * gain) * step_factor;
  return static_cast<double>(d);
}

// Whole pixels of an offset: to nearest, halves to the even neighbour.
inline int32_t RoundOffset(Extended offset) {
  // rint follows the current rounding mode, which is round-to-nearest-even unless someone changed
  // it; the program never does. (nearbyint gives the same value but, keeping the inexact flag
  // untouched, is a library call that saves and restores the floating-point state: a tenth of a
  // simulated session. rint is one instruction, and nothing reads that flag.)
  return static_cast<int32_t>(std::rint(offset));
}

// The boundary check: the cursor must stay strictly inside the boundaries.
inline bool ReachedBoundary(Extended offset, int32_t maximum_deviation) {
  return !(maximum_deviation > std::fabs(offset));
}

// Why the stored lambda and gain cannot drive the cursor: outside the ranges the session is played
// in (NaN or an infinity would make every offset NaN, so that no boundary is ever reached; a huge
// lambda throws the cursor to a boundary at every step); empty when both are in range.
std::string TrackingValueProblem(double lambda, double gain);

}  // namespace dualtask
