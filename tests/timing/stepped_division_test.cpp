#include "timing/stepped_division.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace dualtask::timing {
namespace {

using u128 = unsigned __int128;

Division Exact(u128 numerator, uint64_t divisor) {
  return {static_cast<uint64_t>(numerator / divisor), static_cast<uint64_t>(numerator % divisor)};
}

// Frame starts moved on a second of ticks at a time, as the virtual display moves them, are the
// divisions themselves: rates that divide the clock evenly and rates that leave a remainder.
TEST(SteppedDivisionTest, FrameStartsMovedOnAreTheDivisions) {
  struct Case {
    uint64_t tps;
    uint64_t hz;
  };
  const Case cases[] = {{3'000'000'000, 100}, {3'000'000'000, 144},  {3'000'000'000, 59},
                        {2'400'000'001, 75},  {1'000'000'000, 1000}, {18'000'000'000, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hz);
    const Division second = Divide(c.tps, c.hz);
    uint64_t frame = 123'456;
    Division at = Divide(frame * c.tps, c.hz);
    for (int i = 0; i < 5000; ++i) {
      at = AddDivisions(at, second, c.hz);
      ++frame;
      ASSERT_EQ(at, Exact(static_cast<u128>(frame) * c.tps, c.hz)) << frame;
      ASSERT_EQ(RoundedUp(at), (frame * c.tps + c.hz - 1) / c.hz);
    }
  }
}

// Nanoseconds of ticks, moved on by spans of a few lengths (more than it keeps) and of any
// length, match floor(ticks * 1e9 / tps) and its remainder.
TEST(SteppedDivisionTest, NanosecondsMovedOnAreTheDivisions) {
  for (const uint64_t tps :
       {3'000'000'000ull, 2'399'999'999ull, 1'000'000'000ull, 18'000'000'000ull}) {
    SCOPED_TRACE(tps);
    TicksInNanoseconds ns(tps);
    std::mt19937_64 random(tps);
    uint64_t ticks = 86'400 * tps + 17;  // a day in
    Division at = ns.At(ticks);
    ASSERT_EQ(at, Exact(static_cast<u128>(ticks) * 1'000'000'000u, tps));
    const uint64_t spans[] = {tps / 100, tps / 100 + 1, tps / 144, tps - 1, 1};
    for (int i = 0; i < 20000; ++i) {
      const uint64_t span = i % 7 == 6 ? random() % tps : spans[random() % 5];
      at = ns.After(at, span);
      ticks += span;
      ASSERT_EQ(at, Exact(static_cast<u128>(ticks) * 1'000'000'000u, tps)) << ticks;
      ASSERT_EQ(at, ns.At(ticks));
    }
  }
}

}  // namespace
}  // namespace dualtask::timing
