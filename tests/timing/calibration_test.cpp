// The time base's calibration on a machine that takes the processor away at the worst moments.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "timing/hp_video_timer.h"
#include "timing/timer_platform.h"

namespace dualtask::timing {
namespace {

// Virtual nanoseconds with a 3 GHz time-stamp counter. Every counter read costs 30 ns; a chosen
// read is followed by a 5 ms pre-emption, before the time-stamp read that was paired with it.
class PreemptedPlatform final : public TimerPlatform {
 public:
  enum class Preempt { kNever, kStartOfTheSpan, kEndOfTheSpan };
  explicit PreemptedPlatform(Preempt when, bool while_waiting = false)
      : when_(when), while_waiting_(while_waiting) {}
  bool CalibratesWhileWaiting() override { return while_waiting_; }
  // The operator's dialog and the instructions: time passes without the timer.
  void Pass(int64_t ns) { Advance(ns); }
  // The program's start: a first pair before any timer is made, handed to the first one.
  void TakeEarlyPairNow() {
    early_ = ReadTightestPair([this] { return PerformanceCounter(); }, TimeStamp());
  }
  std::optional<PairedRead> TakeEarlyCalibrationPair() override {
    return std::exchange(early_, std::nullopt);
  }
  int64_t now() const { return ns_; }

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
  bool while_waiting_;
  int64_t ns_ = 0;
  int reads_ = 0;
  int past_target_reads_ = 0;
  std::atomic<uint64_t> ticks_{0};
  std::optional<PairedRead> early_;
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

// The program's start does not wait for the calibration: a provisional rate at once, the full one
// before the first run, over the time the program spent until then (at least a second).
TEST(TimerCalibration, EndsBeforeTheFirstRunWithTheSameAccuracy) {
  using Preempt = PreemptedPlatform::Preempt;
  const struct {
    Preempt when;
    int64_t until_first_run_ns;  // from the timer's construction
    int64_t calibrated_by_ns;    // the clock when the calibration has ended
  } cases[] = {
      {Preempt::kNever, 300'000'000, 1'000'000'000},  // a quick start waits for the rest
      {Preempt::kStartOfTheSpan, 300'000'000, 1'000'000'000},
      {Preempt::kEndOfTheSpan, 300'000'000, 1'000'000'000},
      {Preempt::kNever, 5'000'000'000, 5'000'000'000},  // a usual one waits for nothing
  };
  for (const auto& c : cases) {
    PreemptedPlatform platform(c.when, true);
    THPVideoTimer timer(platform);
    const std::string what = std::to_string(static_cast<int>(c.when)) + ", first run after " +
                             std::to_string(c.until_first_run_ns) + " ns";
    EXPECT_TRUE(timer.CalibrationPending()) << what;
    // The constructor took the provisional span and its pre-emption, not a second.
    EXPECT_LT(platform.now(), 100'000'000) << what;
    EXPECT_LT(std::fabs(timer.TicksPerSecond() / 3e9 - 1) * 1e6, 10.0) << what;
    platform.Pass(c.until_first_run_ns - platform.now());
    timer.CompleteCalibration();
    EXPECT_FALSE(timer.CalibrationPending()) << what;
    EXPECT_GE(platform.now(), c.calibrated_by_ns) << what;
    EXPECT_LT(platform.now(), c.calibrated_by_ns + 50'000'000) << what;
    EXPECT_LT(std::fabs(timer.TicksPerSecond() / 3e9 - 1) * 1e6, 0.1) << what;
    EXPECT_LT(timer.CalibrationUncertaintyPpm(), 0.1) << what;
    EXPECT_EQ(timer.ProcessorSpeed(), timer.MeasuredMHz()) << what;
  }
}

// A first pair taken as the program started: the constructor waits only for what is left of the
// provisional span (nothing once it has passed), and the full calibration spans from that pair,
// pre-empted or not, with the same accuracy.
TEST(TimerCalibration, BeginsAtThePlatformsEarlyPair) {
  using Preempt = PreemptedPlatform::Preempt;
  const struct {
    Preempt when;
    int64_t start_to_timer_ns;  // from the early pair to the timer's construction
    int64_t timer_done_by_ns;   // the clock when the constructor has returned
  } cases[] = {
      {Preempt::kNever, 120'000'000, 121'000'000},  // the span has passed: no wait
      {Preempt::kStartOfTheSpan, 120'000'000, 121'000'000},
      {Preempt::kNever, 5'000'000, 21'000'000},  // the rest of the 20 ms
  };
  for (const auto& c : cases) {
    const std::string what = std::to_string(static_cast<int>(c.when)) + ", timer after " +
                             std::to_string(c.start_to_timer_ns) + " ns";
    PreemptedPlatform platform(c.when, true);
    platform.TakeEarlyPairNow();
    const int64_t early_at = platform.now();
    platform.Pass(c.start_to_timer_ns - (platform.now() - early_at));
    THPVideoTimer timer(platform);
    EXPECT_LT(platform.now() - early_at, c.timer_done_by_ns) << what;
    EXPECT_GE(platform.now() - early_at, 20'000'000) << what;
    EXPECT_TRUE(timer.CalibrationPending()) << what;
    EXPECT_LT(std::fabs(timer.TicksPerSecond() / 3e9 - 1) * 1e6, 10.0) << what;
    // A first run 300 ms after the timer: the second is counted from the early pair.
    platform.Pass(300'000'000);
    timer.CompleteCalibration();
    EXPECT_GE(platform.now() - early_at, 1'000'000'000) << what;
    EXPECT_LT(platform.now() - early_at, 1'050'000'000) << what;
    EXPECT_LT(std::fabs(timer.TicksPerSecond() / 3e9 - 1) * 1e6, 0.1) << what;
    EXPECT_LT(timer.CalibrationUncertaintyPpm(), 0.1) << what;
  }
  // A second timer on the same platform takes its own first pair.
  PreemptedPlatform platform(Preempt::kNever, true);
  platform.TakeEarlyPairNow();
  platform.Pass(500'000'000);
  { THPVideoTimer first(platform); }
  const int64_t second_made = platform.now();
  THPVideoTimer second(platform);
  EXPECT_GE(platform.now() - second_made, 20'000'000);
}

// Both ways a run's start asks for the time base end the calibration first.
TEST(TimerCalibration, TheRunsStartAndItsReportEndTheCalibration) {
  PreemptedPlatform platform(PreemptedPlatform::Preempt::kNever, true);
  THPVideoTimer timer(platform);
  platform.Pass(2'000'000'000);
  const std::vector<std::string> lines = timer.TimingReport();
  EXPECT_FALSE(timer.CalibrationPending());
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("calibrated over 2.0"), std::string::npos) << lines.back();

  PreemptedPlatform enabled_platform(PreemptedPlatform::Preempt::kNever, true);
  THPVideoTimer enabled(enabled_platform);
  enabled_platform.Pass(2'000'000'000);
  enabled.SetEnabled(true);
  EXPECT_FALSE(enabled.CalibrationPending());
  EXPECT_LT(std::fabs(enabled.TicksPerSecond() / 3e9 - 1) * 1e6, 0.1);
  enabled.SetEnabled(false);
}

}  // namespace
}  // namespace dualtask::timing
