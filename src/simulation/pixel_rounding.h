#pragma once

#include <cmath>

namespace dualtask::simulation {

// std::lround, without the library call the hand's position would cost at every refresh: below
// 2^52 the truncation and the fraction it leaves are exact, so halves round away from zero exactly
// as lround rounds them.
inline long RoundToPixel(double x) {
  if (!(std::fabs(x) < 0x1p52)) return std::lround(x);
  long whole = static_cast<long>(x);
  const double fraction = x - static_cast<double>(whole);
  if (fraction >= 0.5) ++whole;
  if (fraction <= -0.5) --whole;
  return whole;
}

}  // namespace dualtask::simulation
