// The scheduling the timing threads ask for, from what the account may obtain, and what applying
// it does to a real thread.

#include "platform/system/realtime_scheduling.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/display/thread_priority.h"

namespace dualtask {
namespace {

using display::ThreadPriorityName;
using timing::TThreadPriority;

TEST(SchedulingChoice, TheMainThreadTakesTheBestTheAccountAllows) {
  struct Case {
    const char* what;
    SchedulingLimits limits;
    SchedulingChoice main, polling, watchdog;
  };
  const Case cases[] = {
      {"an ordinary account: nice 0 and the shortest slice for both",
       {0, false, 0, 0},
       {false, 0, 0, 100},
       {false, 0, 0, 100},
       {false, 0, 0, 100}},
      {"RLIMIT_NICE allows -10",
       {0, false, -10, 0},
       {false, 0, -10, 100},
       {false, 0, 0, 100},
       {false, 0, -10, 100}},
      {"a started nice value that cannot be lowered is kept",
       {0, false, 5, 5},
       {false, 0, 5, 100},
       {false, 0, 5, 100},
       {false, 0, 5, 100}},
      {"RLIMIT_RTPRIO 20", {20, false, 0, 0}, {true, 10, 0}, {true, 9, 0}, {true, 11, 0}},
      {"RLIMIT_RTPRIO 5: one level left for the watchdog",
       {5, false, 0, 0},
       {true, 4, 0},
       {true, 3, 0},
       {true, 5, 0}},
      {"RLIMIT_RTPRIO 1: nothing left above or below",
       {1, false, 0, 0},
       {true, 1, 0},
       {true, 1, 0},
       {true, 1, 0}},
      {"CAP_SYS_NICE without limits",
       {0, true, -20, 0},
       {true, 10, 0},
       {true, 9, 0},
       {true, 11, 0}},
  };
  for (const Case& c : cases) {
    const SchedulingChoice main = ChooseMainScheduling(c.limits);
    const SchedulingChoice polling = ChoosePollingScheduling(main, TThreadPriority::tpLowest);
    const SchedulingChoice watchdog = ChooseWatchdogScheduling(c.limits, main);
    for (const auto& [got, want, who] :
         {std::tuple{main, c.main, "main"}, std::tuple{polling, c.polling, "polling"},
          std::tuple{watchdog, c.watchdog, "watchdog"}}) {
      EXPECT_EQ(got.realtime, want.realtime) << c.what << ", " << who;
      EXPECT_EQ(got.rt_priority, want.rt_priority) << c.what << ", " << who;
      EXPECT_EQ(got.nice, want.nice) << c.what << ", " << who;
      EXPECT_EQ(got.slice_us, want.slice_us) << c.what << ", " << who;
    }
  }
}

TEST(SchedulingChoice, ThePollingThreadIsNeverAboveTheMainThreadNorBelowAnOrdinaryProgram) {
  const SchedulingChoice mains[] = {{false, 0, 0}, {false, 0, -20}, {false, 0, 5}, {true, 10, 0}};
  for (const SchedulingChoice& main : mains) {
    for (int p = 0; p <= static_cast<int>(TThreadPriority::tpTimeCritical); ++p) {
      const auto priority = static_cast<TThreadPriority>(p);
      const SchedulingChoice polling = ChoosePollingScheduling(main, priority);
      const std::string what = DescribeScheduling(main) + ", " + ThreadPriorityName(priority);
      EXPECT_EQ(polling.realtime, main.realtime) << what;
      if (main.realtime) {
        EXPECT_LE(polling.rt_priority, main.rt_priority) << what;
        EXPECT_GE(polling.rt_priority, 1) << what;
      } else {
        EXPECT_GE(polling.nice, main.nice) << what;
        EXPECT_LE(polling.nice, std::max(main.nice, 0)) << what;
      }
    }
  }
  // Below tpNormal the polling thread gives way to the main thread where there is room.
  EXPECT_EQ(ChoosePollingScheduling({false, 0, -20}, TThreadPriority::tpLowest).nice, -10);
  EXPECT_EQ(ChoosePollingScheduling({false, 0, -20}, TThreadPriority::tpNormal).nice, -20);
}

TEST(SchedulingChoice, AppliedToAThreadAsTheSystemReportsIt) {
  std::atomic<int64_t> tid{0};
  std::atomic<bool> done{false};
  std::thread thread([&] {
    tid.store(display::CurrentLinuxThreadId());
    while (!done.load()) std::this_thread::yield();
  });
  while (tid.load() == 0) std::this_thread::yield();
  // A higher nice value is always allowed.
  errno = 0;
  const int base = getpriority(PRIO_PROCESS, 0);
  const int nice = std::min(19, base + 3);
  // A short slice: reported by kernels that grant it (from 6.12), ignored by older ones.
  EXPECT_FALSE(ApplyScheduling(tid.load(), {false, 0, nice, 100}).has_value());
  const std::string described = DescribeThreadScheduling(tid.load());
  EXPECT_TRUE(described == "nice " + std::to_string(nice) ||
              described == "nice " + std::to_string(nice) + ", slice 0.1 ms")
      << described;
  const SchedulingLimits limits = ReadSchedulingLimits();
  if (limits.cap_sys_nice || limits.rtprio_limit >= 1) {
    EXPECT_FALSE(ApplyScheduling(tid.load(), {true, 1, 0}).has_value());
    EXPECT_EQ(DescribeThreadScheduling(tid.load()), "SCHED_FIFO 1");
    EXPECT_FALSE(ApplyScheduling(tid.load(), {false, 0, nice}).has_value());
    EXPECT_EQ(sched_getscheduler(static_cast<pid_t>(tid.load())), SCHED_OTHER);
  } else {
    EXPECT_TRUE(ApplyScheduling(tid.load(), {true, 1, 0}).has_value());
  }
  done.store(true);
  thread.join();
}

// Needs an account that may use real-time scheduling; elsewhere there is nothing to watch.
TEST(RealtimeWatchdog, ReturnsAThreadThatStopsSleepingToNormalScheduling) {
  const SchedulingLimits limits = ReadSchedulingLimits();
  if (!limits.cap_sys_nice && limits.rtprio_limit < 1) GTEST_SKIP() << "no real-time priority";
  ApplyMainThreadScheduling();
  ASSERT_TRUE(MainThreadScheduling().realtime) << MainThreadSchedulingNote();
  StartRealtimeWatchdog(0.005);
  TakeSchedulingWarnings();

  std::atomic<int64_t> tid{0};
  std::atomic<bool> done{false};
  std::string demoted_as;
  std::thread spinner([&] {
    ApplyScheduling(0, {true, 1, 0});
    tid.store(display::CurrentLinuxThreadId());
    // Spins without sleeping until the watchdog steps in (bounded, should it never).
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (sched_getscheduler(0) != SCHED_OTHER && std::chrono::steady_clock::now() < give_up) {
    }
    demoted_as = DescribeThreadScheduling(0);
    done.store(true);
  });
  // The watched main thread waits by sleeping: a yielding loop would count as not sleeping.
  while (tid.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  WatchRealtimeThread(tid.load(), "test thread");
  spinner.join();
  EXPECT_EQ(DescribeThreadScheduling(0).rfind("SCHED_FIFO", 0), 0u)
      << "the sleeping main thread stays";
  const std::vector<std::string> warnings = TakeSchedulingWarnings();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("the test thread ran"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("was returned to normal scheduling"), std::string::npos);
  // It keeps the timing threads' short slice, not the kernel's default of several milliseconds
  // (on kernels that report a thread's slice).
  EXPECT_EQ(demoted_as.rfind("nice ", 0), 0u) << demoted_as;
  if (demoted_as.find("slice") != std::string::npos) {
    EXPECT_NE(demoted_as.find("slice 0.1 ms"), std::string::npos) << demoted_as;
  }
  // Back to ordinary scheduling for the tests that follow.
  ApplyScheduling(0, {false, 0, 0});
}

}  // namespace
}  // namespace dualtask
