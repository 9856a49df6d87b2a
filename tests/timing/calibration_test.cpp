// The time base's calibration on a machine that takes the processor away at the worst moments.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "timing/hp_video_timer.h"
#include "timing/timer_platform.h"

namespace dualtask::timing {
namespace {

// Virtual nanoseconds with a 3 GHz time-stamp counter. Every counter read costs 30 ns; a chosen
// read is followed by a 5 ms pre-emption, before the time-stamp read that was paired with it.
class PreemptedPlatform final : public TimerPlatform {
 public:
  enum class Preempt { kNever, kStartOfTheSpan, kEndOfTheSpan };
  explicit PreemptedPlatform(Preempt when) : when_(when) {}

  ProcessorIdentification IdentifyProcessor() override { return {true, 0x10}; }
  TimeStampCounter TimeStamp() override { return TimeStampCounter::Virtual(&ticks_); }
  bool PerformanceFrequency(int64_t& hz) override {
    hz = 1'000'000'000;
    return true;
  }
  int64_t PerformanceCounter() override {
    const int64_t now = Advance(30);
    ++reads_;
    const bool at_start = when_ == Preempt::kStartOfTheSpan && reads_ == 1;
    // The first read of the pair after the wait (the wait's own last read came just before).
    const bool at_end = when_ == Preempt::kEndOfTheSpan && past_target_reads_ == 1;
    if (now >= 1'000'000'000) ++past_target_reads_;
    if (at_start || at_end) Advance(5'000'000);
    return now;
  }
  uint32_t TickCount() override { return static_cast<uint32_t>(ns_ / 1'000'000); }
  std::optional<std::map<std::string, std::string>> ProcessorSpeedValues() override {
    return std::nullopt;
  }
  bool SpinWait() override {
    Advance(10'000);
    return true;
  }
  std::unique_ptr<DisplayBackEnd> CreateDisplay() override { throw DisplayError("none"); }
  MainThreadDispatcher* Dispatcher() override { return nullptr; }
  int64_t CurrentThreadId() override { return 0; }
  void ApplyThreadPriority(int64_t, TThreadPriority) override {}
  Host* host() override { return nullptr; }

 private:
  int64_t Advance(int64_t ns) {
    ns_ += ns;
    ticks_.store(static_cast<uint64_t>(ns_) * 3, std::memory_order_relaxed);
    return ns_;
  }
  Preempt when_;
  int64_t ns_ = 0;
  int reads_ = 0;
  int past_target_reads_ = 0;
  std::atomic<uint64_t> ticks_{0};
};

TEST(TimerCalibration, AgreesWithTheCounterWhenAReadIsPreempted) {
  using Preempt = PreemptedPlatform::Preempt;
  for (const Preempt when : {Preempt::kNever, Preempt::kStartOfTheSpan, Preempt::kEndOfTheSpan}) {
    PreemptedPlatform platform(when);
    THPVideoTimer timer(platform);
    const double ppm = (timer.TicksPerSecond() / 3e9 - 1) * 1e6;
    // A calibration that trusted the pre-empted read would be 5000 ppm off.
    EXPECT_LT(std::fabs(ppm), 1.0) << static_cast<int>(when);
    EXPECT_LT(timer.CalibrationUncertaintyPpm(), 1.0) << static_cast<int>(when);
  }
}

}  // namespace
}  // namespace dualtask::timing
