#include "timing/hp_video_timer.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>

#include "core/host.h"
#include "core/log.h"
#include "timing/hp_video_timer_thread.h"
#include "timing/timer_platform.h"

namespace dualtask::timing {

namespace {

constexpr const char* kVersion = "1.2V";

// The value of one processor speed entry: whole decimal digits only, as an integer registry value
// would be; anything else counts as a failed read.
std::optional<int64_t> ParseSpeedValue(const std::string& text) {
  int64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return value;
}

constexpr int kPairAttempts = 32;

}  // namespace

struct THPVideoTimer::Impl {
  explicit Impl(TimerPlatform& p) : platform(p) {}
  TimerPlatform& platform;
  std::unique_ptr<THPVideoTimerThread> thread;
  std::string about;
  bool cpu_id_present = false;
  uint32_t feature_flags = 0;
  int64_t processor_hz = 0;
  double processor_speed = 0;
  double measured_mhz = 0;
  double ticks_per_second = 0;
  uint64_t stop_stamp = 0;
  int64_t elapsed_stamp = 0;
  double calibration_span_s = 0;
  double calibration_uncertainty_ppm = 0;
  // The calibration's first paired read, and whether its end is still to come (see
  // CompleteCalibration).
  PairedRead calibration_start;
  int64_t counter_hz = 0;
  bool calibration_pending = false;
  Extended frequency = 0;
  Extended time_period = 0;
  TThreadPriority priority = TThreadPriority::tpLowest;
  bool enabled = false;
  std::string version;
};

THPVideoTimer::THPVideoTimer(TimerPlatform& platform) : impl_(std::make_unique<Impl>(platform)) {
  Impl& m = *impl_;
  m.frequency = 1.0L;
  m.time_period = 1.0L;
  m.priority = TThreadPriority::tpLowest;
  m.enabled = false;
  m.thread = std::make_unique<THPVideoTimerThread>(*this, platform, m.time_period, m.priority);
  m.thread->SetPeriod(m.time_period);
  m.version = kVersion;
  m.processor_speed = 0;
  m.processor_hz = 0;
  m.measured_mhz = 0;

  // Identification is asked once: a per-read identification query traps to the hypervisor on a
  // virtual machine, and the clock must stay a counter read and a division.
  const ProcessorIdentification id = platform.IdentifyProcessor();
  m.cpu_id_present = id.cpu_id_present;
  m.feature_flags = id.cpu_id_present ? id.feature_flags : 0;
  has_time_stamp_ = (m.feature_flags & 0x10u) == 0x10u;
  counter_ = has_time_stamp_ ? platform.TimeStamp() : TimeStampCounter::None();

  if (has_time_stamp_) {
    if (platform.CalibratesWhileWaiting()) {
      // A provisional rate now, the full one before the first run: the time until then (the
      // operator's dialog, the instructions) is the calibration's span, and the window appears
      // without waiting for it.
      m.processor_hz = MeasureTicksPerSecond(0);
      m.calibration_pending = m.processor_hz > 0;
    } else {
      m.processor_hz = MeasureTicksPerSecond(1);
    }
  }
  if (m.processor_hz == 0) m.processor_hz = ReadRegistryProcessorSpeed();
  if (m.processor_hz == 0 && has_time_stamp_) m.processor_hz = MeasureTickCountProcessorSpeed();
  if (m.measured_mhz > 0) {
    m.processor_speed = m.measured_mhz;
  } else if (m.processor_hz > 0) {
    m.processor_speed = static_cast<double>(m.processor_hz) / 1'000'000.0;
  }

  time_base_hz_ = m.ticks_per_second;
  if (time_base_hz_ <= 0) {
    // Without a calibrated counter there is no usable clock; the monotonic clock stands in so
    // that times stay meaningful. ReadTimeStamp then counts its nanoseconds.
    counter_ = TimeStampCounter::Monotonic();
    time_base_hz_ = 1e9L;
    AddLogLine(
        "The processor's time-stamp counter could not be calibrated; times come from the "
        "monotonic clock");
  }
}

THPVideoTimer::~THPVideoTimer() {
  SetEnabled(false);
  impl_->thread.reset();
}

double THPVideoTimer::ElapsedSeconds() const {
  return SecondsOfTicks(ElapsedTicks());
}

void THPVideoTimer::MarkStart() {
  start_stamp_.store(ReadTimeStamp(), std::memory_order_relaxed);
  impl_->stop_stamp = 0;
  impl_->elapsed_stamp = 0;
}

void THPVideoTimer::MarkStop() {
  impl_->stop_stamp = ReadTimeStamp();
  impl_->elapsed_stamp =
      static_cast<int64_t>(impl_->stop_stamp - start_stamp_.load(std::memory_order_relaxed));
}

Extended THPVideoTimer::Frequency() const {
  return impl_->frequency;
}

void THPVideoTimer::SetFrequency(Extended hz) {
  impl_->frequency = hz;
  impl_->time_period = hz == 0 ? 0 : 1 / hz;
  impl_->thread->SetPeriod(impl_->time_period);
}

Extended THPVideoTimer::TimePeriod() const {
  return impl_->time_period;
}

void THPVideoTimer::SetTimePeriod(Extended seconds) {
  impl_->time_period = seconds;
  impl_->frequency = seconds == 0 ? 0 : 1 / seconds;
  impl_->thread->SetPeriod(seconds);
}

TThreadPriority THPVideoTimer::ThreadPriority() const {
  return impl_->priority;
}

void THPVideoTimer::SetThreadPriority(TThreadPriority priority) {
  impl_->priority = priority;
  impl_->thread->SetPriority(priority);
}

bool THPVideoTimer::Enabled() const {
  return impl_->enabled;
}

void THPVideoTimer::SetEnabled(bool enabled) {
  impl_->enabled = enabled;
  THPVideoTimerThread& thread = *impl_->thread;
  if (enabled) {
    CompleteCalibration();
    impl_->platform.TimingStarted(thread.VideoFrequency());
    thread.HoldStill();
    thread.SetRunning(true);
    thread.LetRun();
  } else {
    thread.SetRunning(false);
    thread.Pause();
  }
}

std::string THPVideoTimer::Version() const {
  return impl_->version;
}

void THPVideoTimer::SetVersion(const std::string&) {
  impl_->version = kVersion;
}

uint32_t THPVideoTimer::VideoFrequency() const {
  return impl_->thread->VideoFrequency();
}

void THPVideoTimer::SetVideoFrequency(uint32_t hz) {
  if (hz == 0) return;
  Host* host = impl_->platform.host();
  if (host == nullptr) return;
  host->ShowMessage("Attempt to change the video frequency from " +
                        std::to_string(VideoFrequency()) + " to " + std::to_string(hz) +
                        " ignored!",
                    "Video frequency", MessageKind::Information, MessageButtons::Ok);
}

uint32_t THPVideoTimer::UpdateEventRefreshPeriods() const {
  return impl_->thread->RefreshPeriods();
}

void THPVideoTimer::SetUpdateEventRefreshPeriods(uint32_t periods) {
  impl_->thread->SetRefreshPeriods(periods);
}

uint32_t THPVideoTimer::UpdateEventMinimumScanLine() const {
  return impl_->thread->MinimumScanLine();
}

void THPVideoTimer::SetUpdateEventMinimumScanLine(uint32_t line) {
  impl_->thread->SetMinimumScanLine(line);
}

double THPVideoTimer::ProcessorSpeed() const {
  return impl_->processor_speed;
}
void THPVideoTimer::SetProcessorSpeed(double) {}
bool THPVideoTimer::HasTimeStamp() const {
  return has_time_stamp_;
}
void THPVideoTimer::SetHasTimeStamp(bool) {}
const std::string& THPVideoTimer::About() const {
  return impl_->about;
}
void THPVideoTimer::SetAbout(const std::string& text) {
  impl_->about = text;
}

bool THPVideoTimer::CpuIdPresent() const {
  return impl_->cpu_id_present;
}
uint32_t THPVideoTimer::FeatureFlags() const {
  return impl_->feature_flags;
}
int64_t THPVideoTimer::ProcessorHz() const {
  return impl_->processor_hz;
}
double THPVideoTimer::MeasuredMHz() const {
  return impl_->measured_mhz;
}
double THPVideoTimer::TicksPerSecond() const {
  return impl_->ticks_per_second;
}
uint64_t THPVideoTimer::StopStamp() const {
  return impl_->stop_stamp;
}
int64_t THPVideoTimer::ElapsedStamp() const {
  return impl_->elapsed_stamp;
}

namespace {

// The provisional calibration's span: long enough for a rate good to a few ppm, which is all the
// refresh measurements before the first run need.
constexpr int64_t kProvisionalSpanDivisor = 50;  // 1/50 s

}  // namespace

PairedRead THPVideoTimer::ReadCounterPair() {
  TimerPlatform& platform = impl_->platform;
  return ReadTightestPair([&platform] { return platform.PerformanceCounter(); }, counter_,
                          kPairAttempts);
}

int64_t THPVideoTimer::MeasureTicksPerSecond(uint16_t seconds) {
  Impl& m = *impl_;
  int64_t frequency = 0;
  if (!m.platform.PerformanceFrequency(frequency) || frequency <= 0) return 0;
  m.counter_hz = frequency;
  m.calibration_pending = false;
  // A pair the platform took earlier (the program's start) lengthens the span for free: the
  // provisional rate is then due at once, and the full one more precise.
  std::optional<PairedRead> early;
  if (seconds == 0) early = m.platform.TakeEarlyCalibrationPair();
  m.calibration_start = early.has_value() ? *early : ReadCounterPair();
  start_stamp_.store(m.calibration_start.stamp, std::memory_order_relaxed);
  m.stop_stamp = 0;
  m.elapsed_stamp = 0;
  // 0 seconds: the provisional span.
  const int64_t span = seconds == 0 ? frequency / kProvisionalSpanDivisor
                                    : frequency * static_cast<int64_t>(seconds);
  return EndCalibration(span);
}

int64_t THPVideoTimer::EndCalibration(int64_t minimum_span) {
  Impl& m = *impl_;
  const PairedRead& start = m.calibration_start;
  // Asleep, not spinning: the counter pairs at both ends are what the accuracy rests on, and the
  // processor is better left to the program's start meanwhile.
  m.platform.WaitForCounter(start.counter + minimum_span);
  const PairedRead stop = ReadCounterPair();
  m.stop_stamp = stop.stamp;
  m.elapsed_stamp = static_cast<int64_t>(stop.stamp - start.stamp);
  // Scaled by the span the two pairs actually measured, not the span asked for: the wait ends a
  // little after its target, more so when the thread was pre-empted there.
  const int64_t span = stop.counter - start.counter;
  if (span <= 0) return 0;
  const int64_t result = static_cast<int64_t>(
      std::nearbyint(static_cast<Extended>(m.elapsed_stamp) * static_cast<Extended>(m.counter_hz) /
                     static_cast<Extended>(span)));
  m.ticks_per_second = static_cast<double>(result);
  m.measured_mhz = static_cast<double>(result) / 1'000'000.0;
  m.calibration_span_s = static_cast<double>(span) / static_cast<double>(m.counter_hz);
  m.calibration_uncertainty_ppm =
      1e6 * static_cast<double>(start.width + stop.width) / 2.0 / static_cast<double>(span);
  return result;
}

void THPVideoTimer::CompleteCalibration() {
  Impl& m = *impl_;
  if (!m.calibration_pending) return;
  m.calibration_pending = false;
  // The polling thread reads the time base: it is parked while the base changes.
  m.thread->HoldStill();
  const int64_t result = EndCalibration(m.counter_hz);
  if (result <= 0) return;  // the provisional rate stays
  m.processor_hz = result;
  m.processor_speed = m.measured_mhz;
  time_base_hz_ = static_cast<Extended>(result);
}

bool THPVideoTimer::CalibrationPending() const {
  return impl_->calibration_pending;
}

double THPVideoTimer::CalibrationUncertaintyPpm() const {
  return impl_->calibration_uncertainty_ppm;
}

std::vector<std::string> THPVideoTimer::TimingReport() {
  CompleteCalibration();
  std::vector<std::string> lines = impl_->thread->DisplayReport();
  for (auto& line : impl_->platform.SchedulingReport()) lines.push_back(std::move(line));
  char text[240];
  if (impl_->ticks_per_second > 0) {
    std::snprintf(text, sizeof text,
                  "Time base: %.6f MHz counter, calibrated over %.3f s against the monotonic "
                  "clock to within %.2f ppm",
                  impl_->measured_mhz, impl_->calibration_span_s,
                  impl_->calibration_uncertainty_ppm);
  } else {
    std::snprintf(text, sizeof text, "Time base: the monotonic clock (no calibrated counter)");
  }
  lines.emplace_back(text);
  return lines;
}

TimingSummary THPVideoTimer::Summary() const {
  return impl_->thread->Summary();
}

void THPVideoTimer::RestartSummary() {
  impl_->thread->RestartSummary();
}

std::vector<std::string> THPVideoTimer::TakeSchedulingWarnings() {
  std::vector<std::string> lines = impl_->thread->TakeDisplayNotes();
  for (std::string& line : impl_->platform.TakeSchedulingWarnings()) {
    lines.push_back(std::move(line));
  }
  return lines;
}

int64_t THPVideoTimer::ReadRegistryProcessorSpeed() {
  const auto values = impl_->platform.ProcessorSpeedValues();
  if (!values) return 0;
  int64_t speed = 0;
  // The three spellings are tried in turn; a value that is missing or not a whole number ends
  // the lookup with 0.
  for (const char* name : {"~MHz", "~Mhz", "~mhz"}) {
    const auto it = values->find(name);
    if (it == values->end()) return 0;
    const auto value = ParseSpeedValue(it->second);
    if (!value) return 0;
    if (*value > 0) {
      speed = *value;
      break;
    }
  }
  return speed * 1'000'000;
}

int64_t THPVideoTimer::MeasureTickCountProcessorSpeed() {
  TimerPlatform& platform = impl_->platform;
  const uint32_t t0 = platform.TickCount();
  while (platform.TickCount() == t0) platform.SpinWait();
  const uint64_t c1 = ReadTimeStamp();
  // Elapsed milliseconds as a wrapping difference, so that a start just before the 32-bit tick
  // count wraps still measures a second.
  while (static_cast<uint32_t>(platform.TickCount() - t0) < 1000u) platform.SpinWait();
  const uint64_t c2 = ReadTimeStamp();
  return static_cast<int64_t>(c2 - c1);
}

void THPVideoTimer::PollOnce() {
  // With a polling thread the loop is its alone.
  if (impl_->platform.Dispatcher() == nullptr) impl_->thread->Pass();
}

THPVideoTimerThread& THPVideoTimer::Thread() {
  return *impl_->thread;
}

}  // namespace dualtask::timing
