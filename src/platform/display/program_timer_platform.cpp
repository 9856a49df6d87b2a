/*
 * Gives the timer its Linux services: monotonic clock, processor counter, sleeping, thread
 * scheduling and the display back end. BeginTimeBaseCalibration may leave a paired read in a
 * static slot before a platform exists, and the first TakeEarlyCalibrationPair empties that slot.
 * The performance counter, the tick count and the waits all use CLOCK_MONOTONIC, so their times
 * can be compared. What happened to the polling thread's scheduling is kept as a note for the
 * later report.
 */
#include "platform/display/program_timer_platform.h"

#include <sys/prctl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "core/log.h"
#include "platform/display/display_selection.h"
#include "platform/display/processor_clock.h"
#include "platform/display/thread_priority.h"
#include "platform/system/realtime_scheduling.h"

namespace dualtask::display {

namespace {

// Nanoseconds of CLOCK_MONOTONIC, which setting the wall clock does not move. The cast comes
// before the multiplication so that the seconds are scaled in 64 bits.
int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The time base's first paired read, taken as the program starts (BeginTimeBaseCalibration);
// main thread only.
std::optional<timing::PairedRead>& EarlyCalibrationPair() {
  static std::optional<timing::PairedRead> pair;
  return pair;
}

// Holds the host, the dispatcher and the presenting channel without owning them; the screen facts
// are its own copy. Most overrides pass straight to a helper, while ApplyThreadPriority also
// leaves polling_note_ for SchedulingReport.
class ProgramTimerPlatform final : public timing::TimerPlatform {
 public:
  ProgramTimerPlatform(Host& host, timing::MainThreadDispatcher& dispatcher, ScreenFacts screen,
                       PresentChannel* presenting)
      : host_(host), dispatcher_(dispatcher), screen_(std::move(screen)), presenting_(presenting) {}

  timing::ProcessorIdentification IdentifyProcessor() override { return IdentifyThisProcessor(); }
  timing::TimeStampCounter TimeStamp() override { return ThisProcessorCounter(); }
  bool PerformanceFrequency(int64_t& counts_per_second) override {
    // One count is one nanosecond, matching what PerformanceCounter returns and WaitForCounter
    // takes.
    counts_per_second = 1'000'000'000;
    return true;
  }
  int64_t PerformanceCounter() override { return MonotonicNs(); }
  // The cast keeps the low 32 bits, so the count wraps to zero after 2^32 ms, about 49.7 days;
  // differences should be taken in unsigned arithmetic.
  uint32_t TickCount() override { return static_cast<uint32_t>(MonotonicNs() / 1'000'000); }
  std::optional<std::map<std::string, std::string>> ProcessorSpeedValues() override {
    return ReadProcessorSpeedValues();
  }
  bool SpinWait() override {
#if defined(__x86_64__) || defined(__i386__)
    // Tells the processor this is a spin loop, which eases the load on a sibling hardware thread;
    // elsewhere the spin goes on without a hint.
    _mm_pause();
#endif
    return true;
  }
  void WaitForCounter(int64_t target) override {
    // Splits the deadline into seconds and the rest: 2,500,000,000 becomes 2 s and 500,000,000 ns.
    const timespec until{static_cast<time_t>(target / 1'000'000'000),
                         static_cast<long>(target % 1'000'000'000)};
    // The deadline is absolute, so a sleep interrupted by a signal is simply started again without
    // adding time, and a target already past returns at once.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
  }
  bool CalibratesWhileWaiting() override {
    return true;
  }
  std::optional<timing::PairedRead> TakeEarlyCalibrationPair() override {
    // Hands the pair out once and leaves the slot empty, so a later timer does not start from an
    // old read.
    return std::exchange(EarlyCalibrationPair(), std::nullopt);
  }
  std::unique_ptr<timing::DisplayBackEnd> CreateDisplay() override {
    const char* env = std::getenv("DUALTASK_DISPLAY");
    // The choice is read from the environment at each call; an unset variable counts as an empty
    // text.
    auto display =
        CreateChosenDisplay(ParseDisplayChoice(env == nullptr ? "" : env), screen_, presenting_);
    // Also on standard error: the operator log is emptied at every run start.
    std::fprintf(stderr, "%s\n", display->Description().c_str());
    return display;
  }
  timing::MainThreadDispatcher* Dispatcher() override {
    return &dispatcher_;
  }
  int64_t CurrentThreadId() override {
    return CurrentLinuxThreadId();
  }
  void ApplyThreadPriority(int64_t thread_id, timing::TThreadPriority priority) override {
    // The choice weighs the main thread's scheduling along with the priority asked for. Only a
    // choice that was applied and is realtime goes on to the watchdog; a refusal is logged and the
    // thread stays as it was.
    const SchedulingChoice choice = ChoosePollingScheduling(MainThreadScheduling(), priority);
    if (const auto refusal = ApplyScheduling(thread_id, choice)) {
      polling_note_ =
          "Scheduling: polling thread keeps its scheduling: " + DescribeScheduling(choice) + " (" +
          ThreadPriorityName(priority) + ") was refused (" + *refusal + ")";
      AddLogLine(polling_note_);
      return;
    }
    polling_note_ = "Scheduling: polling thread " + DescribeScheduling(choice) + " (" +
                    ThreadPriorityName(priority) + ")";
    if (choice.realtime) WatchRealtimeThread(thread_id, "video timer's polling thread");
  }
  void PreparePollingThread() override {
    // The thread sleeps to deadlines a fraction of a millisecond before a reading; the default
    // 50 us slack of an ordinary thread would spend part of that margin.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  }
  std::vector<std::string> SchedulingReport() override {
    std::vector<std::string> lines{MainThreadSchedulingNote()};
    if (!polling_note_.empty()) lines.push_back(polling_note_);
    return lines;
  }
  void TimingStarted(uint32_t video_frequency) override {
    // The watchdog gets the length of one refresh in seconds, 1/60 when the frequency is 0, which
    // also avoids dividing by zero.
    StartRealtimeWatchdog(video_frequency > 0 ? 1.0 / video_frequency : 1.0 / 60);
  }
  std::vector<std::string> TakeSchedulingWarnings() override {
    // The qualified name reaches the function of the outer namespace; unqualified, this would call
    // itself.
    return dualtask::TakeSchedulingWarnings();
  }
  Host* host() override {
    return &host_;
  }

 private:
  Host& host_;
  timing::MainThreadDispatcher& dispatcher_;
  ScreenFacts screen_;
  PresentChannel* presenting_;
  std::string polling_note_;
};

}  // namespace

void BeginTimeBaseCalibration() {
  // Only a counter the timer will calibrate: without one it takes the monotonic clock as it is.
  if ((IdentifyThisProcessor().feature_flags & 0x10u) == 0) return;
  // MonotonicNs is the same clock PerformanceCounter reads, so the early pair can be set against
  // pairs taken later.
  EarlyCalibrationPair() = timing::ReadTightestPair(MonotonicNs, ThisProcessorCounter());
}

std::unique_ptr<timing::TimerPlatform> MakeProgramTimerPlatform(
    Host& host, timing::MainThreadDispatcher& dispatcher, ScreenFacts participant_screen,
    PresentChannel* presenting) {
  return std::make_unique<ProgramTimerPlatform>(host, dispatcher, std::move(participant_screen),
                                                presenting);
}

}  // namespace dualtask::display
