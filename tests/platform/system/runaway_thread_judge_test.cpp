// The watchdog's judgement of a real-time thread from the kernel's figures: processor time since
// the thread last slept, not how long it has been runnable.

#include "platform/system/runaway_thread_judge.h"

#include <gtest/gtest.h>

#include <vector>

namespace dualtask {
namespace {

TEST(SchedStat, ParsesTheKernelsThreeFigures) {
  struct Case {
    const char* text;
    bool ok;
    uint64_t on_cpu, waiting, slices;
  };
  const Case cases[] = {
      {"2417630427 18364519 12041\n", true, 2417630427, 18364519, 12041},
      {"0 0 0", true, 0, 0, 0},
      {"18446744073709551615 1 2\n", true, 18446744073709551615ull, 1, 2},
      {"", false, 0, 0, 0},
      {"12 34\n", false, 0, 0, 0},
      {"12 34 x\n", false, 0, 0, 0},
      {"-1 2 3\n", false, 0, 0, 0},
      {"1 2 3 4\n", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const auto stat = ParseSchedStat(c.text);
    ASSERT_EQ(stat.has_value(), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(stat->on_cpu_ns, c.on_cpu) << c.text;
    EXPECT_EQ(stat->waiting_ns, c.waiting) << c.text;
    EXPECT_EQ(stat->timeslices, c.slices) << c.text;
  }
}

// Looks once per 10 ms frame with a limit of two frames of processor time. Each look gives the
// thread's voluntary switches and its schedstat processor time, as a runaway, a starved and a
// busy-but-sleeping thread show them on a loaded machine.
TEST(RunawayJudge, DemotesOnlyAThreadThatKeepsAProcessorWithoutSleeping) {
  constexpr uint64_t kMs = 1'000'000;
  struct Look {
    long long switches;
    uint64_t on_cpu_ns;
  };
  struct Case {
    const char* what;
    std::vector<Look> looks;
    int demoted_at;  // index of the look that demotes; -1: never
  };
  const Case cases[] = {
      {"runaway: a whole processor each frame, never a switch",
       {{40, 500 * kMs}, {40, 510 * kMs}, {40, 520 * kMs}, {40, 530 * kMs}},
       2},
      {"starved: runnable for ten frames, but only 0.1 ms on a processor each",
       {{40, 500 * kMs},
        {40, 500 * kMs + kMs / 10},
        {40, 500 * kMs + 2 * kMs / 10},
        {40, 500 * kMs + 3 * kMs / 10},
        {40, 500 * kMs + 4 * kMs / 10},
        {40, 500 * kMs + 5 * kMs / 10},
        {40, 500 * kMs + 6 * kMs / 10},
        {40, 500 * kMs + 7 * kMs / 10},
        {40, 500 * kMs + 8 * kMs / 10},
        {40, 500 * kMs + 9 * kMs / 10},
        {40, 501 * kMs}},
       -1},
      {"starved first, then it gets the processor and spins",
       {{40, 500 * kMs}, {40, 500 * kMs}, {40, 500 * kMs}, {40, 510 * kMs}, {40, 520 * kMs}},
       4},
      {"busy but sleeping every frame: 9 ms of 10 each",
       {{40, 500 * kMs}, {41, 509 * kMs}, {42, 518 * kMs}, {43, 527 * kMs}, {44, 536 * kMs}},
       -1},
      {"a sleep resets the count: 15 ms, a sleep, 15 ms",
       {{40, 500 * kMs}, {40, 515 * kMs}, {41, 515 * kMs}, {41, 530 * kMs}},
       -1},
  };
  for (const Case& c : cases) {
    RunawayJudge judge(20 * kMs);
    int demoted = -1;
    for (size_t i = 0; i < c.looks.size() && demoted < 0; ++i) {
      if (judge.Look(c.looks[i].switches, c.looks[i].on_cpu_ns)) demoted = static_cast<int>(i);
    }
    EXPECT_EQ(demoted, c.demoted_at) << c.what;
    if (demoted >= 0) {
      EXPECT_GE(judge.ran_ns(), 20 * kMs) << c.what;
    }
  }
}

}  // namespace
}  // namespace dualtask
