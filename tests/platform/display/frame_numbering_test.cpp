// Frame numbers from a driver's counter (vblank sequence, MSC), checked against the frames' times.

#include "platform/display/frame_numbering.h"

#include <gtest/gtest.h>

#include <vector>

namespace dualtask::display {
namespace {

constexpr uint64_t kPeriod = 10'000'000;  // 100 Hz

TEST(FrameNumbering, FollowsTheCounterUnlessTheTimesSayOtherwise) {
  struct Step {
    char kind;  // 'R' reported by the driver, 'P' predicted by the back end
    uint64_t counter;
    uint64_t frame;  // the frame that truly began: its start is frame * period
    uint64_t index;  // the number expected
  };
  struct Case {
    const char* what;
    unsigned bits;
    uint64_t first_counter;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"every frame reported", 64, 500, {{'R', 501, 1, 1}, {'R', 502, 2, 2}, {'R', 503, 3, 3}}},
      {"frames unread between reports count", 64, 500, {{'R', 504, 4, 4}, {'R', 524, 24, 24}}},
      {"a report a little off the mode's period keeps the counter's count",
       64,
       7,
       {{'R', 10, 3, 3}}},
      {"predicted frames, then the driver's report of the same frame",
       64,
       500,
       {{'P', 0, 1, 1}, {'P', 0, 3, 3}, {'R', 503, 3, 3}, {'R', 504, 4, 4}}},
      {"a counter reset (monitor off and on): the times tell",
       64,
       90'000,
       {{'R', 90'002, 2, 2}, {'R', 3, 7, 7}, {'R', 4, 8, 8}}},
      {"the 32-bit counter wraps", 32, 0xFFFFFFFE, {{'R', 1, 3, 3}, {'R', 2, 4, 4}}},
      {"a counter that runs ahead of the times", 64, 10, {{'R', 1000, 2, 2}, {'R', 1001, 3, 3}}},
      {"an older report never takes the number back",
       64,
       10,
       {{'P', 0, 5, 5}, {'R', 12, 2, 5}, {'R', 16, 6, 6}}},
  };
  for (const Case& c : cases) {
    FrameNumbering numbering(kPeriod, c.bits);
    numbering.Start(c.first_counter, 0);
    for (const Step& step : c.steps) {
      const uint64_t start = step.frame * kPeriod + (step.kind == 'R' ? 40'000 : 0);
      const uint64_t index =
          step.kind == 'R' ? numbering.Reported(step.counter, start) : numbering.Predicted(start);
      EXPECT_EQ(index, step.index) << c.what << ", frame " << step.frame;
      EXPECT_EQ(numbering.index(), step.index) << c.what;
    }
  }
}

}  // namespace
}  // namespace dualtask::display
