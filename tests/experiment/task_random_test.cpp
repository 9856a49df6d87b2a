#include "experiment/task_random.h"

#include <gtest/gtest.h>

#include <vector>

namespace dualtask {
namespace {

std::vector<int32_t> Draws(TaskRandom& random, int32_t range, int count) {
  std::vector<int32_t> draws;
  for (int i = 0; i < count; ++i) draws.push_back(random.Below(range));
  return draws;
}

// Seeding again replays the series from its start, as each memory set's choice does; every draw
// stays in its range and a long series reaches every value.
TEST(TaskRandom, ASeedReplaysItsSeriesWithinTheRange) {
  for (const int32_t range : {1, 2, 9}) {
    TaskRandom random;
    random.Seed(20240101);
    const std::vector<int32_t> first = Draws(random, range, 500);
    random.Seed(20240101);
    EXPECT_EQ(Draws(random, range, 500), first) << range;
    std::vector<bool> seen(static_cast<std::size_t>(range), false);
    for (const int32_t draw : first) {
      ASSERT_GE(draw, 0);
      ASSERT_LT(draw, range);
      seen[static_cast<std::size_t>(draw)] = true;
    }
    for (int32_t v = 0; v < range; ++v) EXPECT_TRUE(seen[static_cast<std::size_t>(v)]) << v;
  }
  TaskRandom a;
  TaskRandom b;
  a.Seed(1);
  b.Seed(2);
  EXPECT_NE(Draws(a, 9, 20), Draws(b, 9, 20));
}

}  // namespace
}  // namespace dualtask
