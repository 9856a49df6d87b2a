/*
 * Checks how a server's 32-bit millisecond time and a monotonic reading in nanoseconds become a
 * ResponseStamp, and how ToRunClock then places that stamp on the run clock. The first test sends
 * its rows through one mapping, so a row's expected state and change flag depend on the rows
 * before it. The wrap and run clock tests use rows that stand alone. The description test follows
 * one mapping from unchecked through accepted to refused.
 */
#include "platform/input/server_time_mapping.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/response_stamp.h"

namespace dualtask::input {
namespace {

// Nanoseconds in a millisecond. The 64-bit type matters: 5'000'000 ms times this is 5 * 10^12, far
// beyond 32 bits.
constexpr int64_t kMs = 1'000'000;

TEST(ServerTimeMapping, StampsFollowTheServerTimeAndAreCheckedOnEveryEvent) {
  struct Step {
    const char* what;
    uint32_t server_ms;
    int64_t now_ns;
    bool stamped;
    int64_t stamp_ns;  // when stamped
    ServerTimeMapping::State state;
    // True only where the state differs from that of the row before: the second refusal in a row
    // stays NotFollowing and expects false.
    bool changed;
  };
  // The monotonic clock stands at about 5000 s; the server stamps from the same clock.
  const int64_t base_ms = 5'000'000;
  // An accepted stamp is put in the middle of its millisecond but never after the reading:
  // 5'000'011 read at 11.7 ms past the base gives 11.5, while 5'000'021 read at 20 ms gives 20. A
  // stamp 9'900 ms old is accepted, yet one 9'940 ms ahead (5'020'000 read at 5'010'060) is
  // refused, so the two directions have different limits.
  const std::vector<Step> steps = {
      {"first event, handled 3.4 ms after its stamp", 5'000'000, (base_ms + 3) * kMs + 400'000,
       true, base_ms * kMs + 500'000, ServerTimeMapping::State::Following, true},
      // An input handled before the middle of its millisecond came no later than its handling:
      // its stamp never lies after what the handling records or sends.
      {"handled in the stamp's own millisecond, before its middle", 5'000'010,
       (base_ms + 10) * kMs + 100, true, (base_ms + 10) * kMs + 100,
       ServerTimeMapping::State::Following, false},
      {"handled in the stamp's own millisecond, after its middle", 5'000'011,
       (base_ms + 11) * kMs + 700'000, true, (base_ms + 11) * kMs + 500'000,
       ServerTimeMapping::State::Following, false},
      {"a stamp a millisecond ahead of the reading", 5'000'021, (base_ms + 20) * kMs, true,
       (base_ms + 20) * kMs, ServerTimeMapping::State::Following, false},
      {"handled 9.9 s late: still trusted", 5'000'100, (base_ms + 10'000) * kMs, true,
       (base_ms + 100) * kMs + 500'000, ServerTimeMapping::State::Following, false},
      {"a stamp from a clock far away", 12, (base_ms + 10'050) * kMs, false, 0,
       ServerTimeMapping::State::NotFollowing, true},
      {"too far ahead", 5'020'000, (base_ms + 10'060) * kMs, false, 0,
       ServerTimeMapping::State::NotFollowing, false},
      {"back on the clock", 5'010'070, (base_ms + 10'071) * kMs, true,
       (base_ms + 10'070) * kMs + 500'000, ServerTimeMapping::State::Following, true},
  };
  ServerTimeMapping mapping;
  EXPECT_EQ(mapping.state(), ServerTimeMapping::State::Unchecked);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const ResponseStamp stamp = mapping.Map(step.server_ms, step.now_ns);
    EXPECT_EQ(stamp.stamped, step.stamped);
    if (step.stamped) {
      EXPECT_EQ(stamp.monotonic_ns, step.stamp_ns);
    }
    EXPECT_EQ(mapping.state(), step.state);
    EXPECT_EQ(mapping.Changed(), step.changed);
  }
}

TEST(ServerTimeMapping, TheServersCounterWrapsAroundWithoutLosingTheStamp) {
  // 2^32 ms after the monotonic clock's start the server's 32-bit time starts again at 0.
  const int64_t wrap_ms = int64_t{1} << 32;
  struct Case {
    const char* what;
    uint32_t server_ms;
    int64_t now_ms;
    int64_t stamp_ms;
  };
  // The full time is the one near the reading whose low 32 bits match. 0xFFFFFFFE is 2 ms short of
  // the wrap, so when handled 3 ms after the wrap it is 5 ms old, not almost 2^32 ms ahead.
  const std::vector<Case> cases = {
      {"stamped before the wrap, handled after", 0xFFFFFFFEu, wrap_ms + 3, wrap_ms - 2},
      {"both after the wrap", 1, wrap_ms + 5, wrap_ms + 1},
      {"a later wrap", 7, 3 * wrap_ms + 9, 3 * wrap_ms + 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh mapping for each row shows that the wrap count comes from the reading alone, not
    // from earlier events.
    ServerTimeMapping mapping;
    const ResponseStamp stamp = mapping.Map(c.server_ms, c.now_ms * kMs);
    ASSERT_TRUE(stamp.stamped);
    EXPECT_EQ(stamp.monotonic_ns, c.stamp_ms * kMs + 500'000);
  }
}

TEST(ServerTimeMapping, TheLogLineSaysHowEventsAreTimed) {
  ServerTimeMapping mapping;
  EXPECT_NE(mapping.Description("keyboard").find("to be checked"), std::string::npos);
  mapping.Map(1000, 1004 * kMs);
  EXPECT_EQ(mapping.Description("keyboard"),
            "keyboard: X server time stamps (monotonic clock milliseconds; the event checked was "
            "handled 4 ms after its stamp)");
  // The same stamp is now 899 s old, which turns the mapping from following to not following, and
  // the text with it.
  mapping.Map(1000, 900'000 * kMs);
  EXPECT_NE(mapping.Description("keyboard").find("do not follow this machine's monotonic clock"),
            std::string::npos);
}

TEST(RunClockConversion, AStampLiesItsAgeBeforeTheHandlingOnTheRunClock) {
  struct Case {
    const char* what;
    ResponseStamp stamp;
    int64_t now_ns;
    double run_now;
    double seconds;
    double delay;
  };
  // In each row seconds and delay add up to run_now. A stamp at 8'950 ms read at 9'000 ms is 0.05
  // s old, so 12.5 becomes 12.45. A future stamp counts as age 0, but a time before the run's
  // start stays negative: 2.0 less 8.0 is -6.0.
  const std::vector<Case> cases = {
      {"no stamp: the handling time", ResponseStamp::None(), 9'000 * kMs, 12.5, 12.5, 0},
      {"50 ms old", ResponseStamp::At(8'950 * kMs), 9'000 * kMs, 12.5, 12.45, 0.05},
      {"250 us old", ResponseStamp::At(9'000 * kMs - 250'000), 9'000 * kMs, 1.0, 0.99975, 0.00025},
      {"from the future: handled at once", ResponseStamp::At(9'001 * kMs), 9'000 * kMs, 3.0, 3.0,
       0},
      {"before the run clock's start", ResponseStamp::At(1'000 * kMs), 9'000 * kMs, 2.0, -6.0, 8.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const StampedTime t = ToRunClock(c.stamp, c.now_ns, c.run_now);
    EXPECT_NEAR(t.seconds, c.seconds, 1e-9);
    EXPECT_NEAR(t.handling_delay, c.delay, 1e-9);
  }
}

}  // namespace
}  // namespace dualtask::input
