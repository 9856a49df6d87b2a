#include "platform/display/program_timer_platform.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "platform/display/display_selection.h"
#include "platform/display/processor_clock.h"
#include "platform/display/thread_priority.h"
#include "recording/log.h"

namespace dualtask::timing {

namespace {

int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

class ProgramTimerPlatform final : public TimerPlatform {
 public:
  ProgramTimerPlatform(Host& host, MainThreadDispatcher& dispatcher, ScreenFacts screen)
      : host_(host), dispatcher_(dispatcher), screen_(std::move(screen)) {}

  ProcessorIdentification IdentifyProcessor() override { return IdentifyThisProcessor(); }
  TimeStampCounter TimeStamp() override { return ThisProcessorCounter(); }
  bool PerformanceFrequency(int64_t& counts_per_second) override {
    counts_per_second = 1'000'000'000;
    return true;
  }
  int64_t PerformanceCounter() override { return MonotonicNs(); }
  uint32_t TickCount() override { return static_cast<uint32_t>(MonotonicNs() / 1'000'000); }
  std::optional<std::map<std::string, std::string>> ProcessorSpeedValues() override {
    return ReadProcessorSpeedValues();
  }
  bool SpinWait() override {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
    return true;
  }
  std::unique_ptr<DisplayBackEnd> CreateDisplay() override {
    const char* env = std::getenv("DUALTASK_DISPLAY");
    auto display = CreateChosenDisplay(ParseDisplayChoice(env == nullptr ? "" : env), screen_);
    // Also on standard error: the operator log is emptied at every run start.
    std::fprintf(stderr, "%s\n", display->Description().c_str());
    return display;
  }
  MainThreadDispatcher* Dispatcher() override {
    return &dispatcher_;
  }
  int64_t CurrentThreadId() override {
    return CurrentLinuxThreadId();
  }
  void ApplyThreadPriority(int64_t thread_id, TThreadPriority priority) override {
    if (const auto refusal = ApplyLinuxThreadPriority(thread_id, priority)) {
      AddLogLine(std::string("The polling thread keeps its priority: ") +
                 ThreadPriorityName(priority) + " was refused (" + *refusal + ")");
    }
  }
  Host* host() override {
    return &host_;
  }

 private:
  Host& host_;
  MainThreadDispatcher& dispatcher_;
  ScreenFacts screen_;
};

}  // namespace

std::unique_ptr<TimerPlatform> MakeProgramTimerPlatform(Host& host,
                                                        MainThreadDispatcher& dispatcher,
                                                        ScreenFacts participant_screen) {
  return std::make_unique<ProgramTimerPlatform>(host, dispatcher, std::move(participant_screen));
}

}  // namespace dualtask::timing
