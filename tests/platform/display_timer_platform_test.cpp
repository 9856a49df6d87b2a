// The program's timer platform: processor speed from the operating system, thread priorities,
// and the real counters behind a calibrated timer.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "platform/display/processor_clock.h"
#include "platform/display/program_timer_platform.h"
#include "platform/display/thread_priority.h"
#include "recording/log.h"
#include "support/fake_host.h"
#include "timing/hp_video_timer.h"

namespace dualtask::timing {
namespace {

// The search stays within the first processor's block: in the third case only processor 1 has a
// MHz line, and the result is empty. A number is rounded to whole MHz, so 2399.5 becomes "2400",
// while text that is no number passes through unchanged, its leading space included.
TEST(ProcessorSpeed, TakesTheFirstProcessorsMhzFromCpuinfo) {
  struct Case {
    const char* text;
    std::map<std::string, std::string> values;
  };
  const Case cases[] = {
      {"processor\t: 0\ncpu MHz\t\t: 2096.003\n\nprocessor\t: 1\ncpu MHz\t\t: 3500.000\n",
       {{"~MHz", "2096"}}},
      {"processor\t: 0\ncpu MHz\t\t: 2399.5\n", {{"~MHz", "2400"}}},
      {"processor\t: 0\nBogoMIPS\t: 48.00\n\nprocessor\t: 1\ncpu MHz\t: 1000\n", {}},
      {"cpu MHz\t\t: unknown\n", {{"~MHz", " unknown"}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProcessorSpeedFromCpuinfo(c.text), c.values) << c.text;
  }
  // A file that cannot be read gives no value at all, which keeps it apart from a text without a
  // speed, whose answer is an empty map.
  EXPECT_FALSE(ReadProcessorSpeedValues("/nonexistent/cpuinfo").has_value());
}

// Runs `body` with the id of a fresh thread that is still alive.
template <typename Body>
void WithThread(Body body) {
  // Zero means the thread has not stored its id yet; the caller spins on it below before it runs
  // the body.
  std::atomic<int64_t> tid{0};
  std::atomic<bool> done{false};
  std::thread thread([&] {
    tid.store(CurrentLinuxThreadId());
    while (!done.load()) std::this_thread::yield();
  });
  while (tid.load() == 0) std::this_thread::yield();
  body(tid.load());
  // The thread may end only after the body returns, because the calls under test look it up by its
  // id and need it alive.
  done.store(true);
  thread.join();
}

// The levels count from the nice value the process already has, with 19 as the ceiling: a base of
// 0 gives 5 and 10, a base of 12 gives 17 and 19.
TEST(ThreadPriority, LowerLevelsAreNiceValuesAndIdleIsTheIdlePolicy) {
  const int base = getpriority(PRIO_PROCESS, 0);
  WithThread([&](int64_t tid) {
    EXPECT_FALSE(ApplyLinuxThreadPriority(tid, TThreadPriority::tpLower).has_value());
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(tid)), std::min(19, base + 5));
    // This follows tpLower on the same thread, so it also shows that levels do not add up: from
    // base 0 the result is 10, not 15.
    EXPECT_FALSE(ApplyLinuxThreadPriority(tid, TThreadPriority::tpLowest).has_value());
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(tid)), std::min(19, base + 10));
    EXPECT_FALSE(ApplyLinuxThreadPriority(tid, TThreadPriority::tpIdle).has_value());
    EXPECT_EQ(sched_getscheduler(static_cast<pid_t>(tid)), SCHED_IDLE);
  });
}

TEST(ThreadPriority, RefusalIsLoggedNotThrown) {
  ResetLogForTesting();
  test::FakeHost host;
  class Inline final : public MainThreadDispatcher {
   public:
    // Runs the routine at once on the posting thread, which leaves WaitDone nothing to wait for.
    void Post(Routine r, void* c) override { r(c); }
    void WaitDone() override {}
    void AbandonPending() override {}
  } dispatcher;
  auto platform =
      MakeProgramTimerPlatform(host, dispatcher, {.name = "", .height = 768, .reported_hz = 60});
  // Raising a thread above the process needs a privilege tests do not have; without the refusal
  // (running as root) there is nothing to log.
  WithThread([&](int64_t tid) {
    // The direct call finds out whether this process is refused; the platform's call then meets
    // the same answer and has to log it.
    const bool refused = ApplyLinuxThreadPriority(tid, TThreadPriority::tpHighest).has_value();
    platform->ApplyThreadPriority(tid, TThreadPriority::tpHighest);
    if (refused) {
      EXPECT_NE(LogText().find("The polling thread keeps its priority: tpHighest was refused"),
                std::string::npos);
    }
  });
}

TEST(ProgramTimerPlatform, CalibratesTheRealCounterAndStartsTheChosenDisplay) {
  ResetLogForTesting();
  test::FakeHost host;
  class Inline final : public MainThreadDispatcher {
   public:
    void Post(Routine r, void* c) override { r(c); }
    void WaitDone() override {}
    void AbandonPending() override {}
  } dispatcher;
  auto platform =
      MakeProgramTimerPlatform(host, dispatcher, {.name = "", .height = 768, .reported_hz = 60});
  THPVideoTimer timer(*platform);  // one second of calibration
  EXPECT_TRUE(timer.HasTimeStamp());
  EXPECT_GT(timer.TicksPerSecond(), 1e6);
  EXPECT_EQ(timer.ProcessorSpeed(), timer.MeasuredMHz());
  EXPECT_EQ(timer.ProcessorHz(), static_cast<int64_t>(timer.TicksPerSecond()));

  // The variable is read when SetTimePeriod runs, so one timer can be switched between calls. Its
  // 85 Hz and 900 lines win over the 60 Hz and 768 lines given to the platform above.
  setenv("DUALTASK_DISPLAY", "clock:85:900", 1);
  timer.SetTimePeriod(0);
  EXPECT_EQ(timer.VideoFrequency(), 85u);
  EXPECT_NE(LogText().find("clock model at 85 Hz, 900 lines"), std::string::npos);

  setenv("DUALTASK_DISPLAY", "vga", 1);
  // A value that names no display throws and leaves the frequency at 0, not at the 85 Hz of the
  // call before.
  EXPECT_THROW(timer.SetTimePeriod(0), DisplayError);
  EXPECT_EQ(timer.VideoFrequency(), 0u);
  // The environment belongs to the whole process, so a leftover value would reach later tests.
  unsetenv("DUALTASK_DISPLAY");
}

}  // namespace
}  // namespace dualtask::timing
