#pragma once

// Public surface of the video timer component. The timing module's owner implements it and may add
// members, but keeps these signatures: the experiment codes against them.

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/extended.h"
#include "timing/time_stamp_counter.h"
#include "timing/timing_summary.h"

namespace dualtask {
class Host;
}

namespace dualtask::timing {

enum class TThreadPriority {
  tpIdle,
  tpLowest,
  tpLower,
  tpNormal,
  tpHigher,
  tpHighest,
  tpTimeCritical
};

using TOnHPTimer = std::function<void(Extended seconds, Extended delta, int64_t n)>;
// How the polling loop read the refresh period that a refresh closes.
struct PeriodReadings {
  int64_t count = 0;         // readings in the period
  int64_t total_count = 0;   // readings since the run began
  Extended sum_seconds = 0;  // the time between the period's readings, summed
  int64_t sum_line_differences = 0;
  int64_t maximum_line_difference = 0;
  Extended maximum_seconds_difference = 0;  // the longest pause between two readings
  int64_t same_line_count = 0;              // readings that found the beam on the line before
};

// One refresh or update, as its handler gets it, valid until the handler returns. The loop keeps
// one of each kind and fills it in place at each delivery: handing it over allocates nothing.
struct VideoTimerEvent {
  enum class Kind : uint8_t { kRefresh, kUpdate };
  Kind kind = Kind::kRefresh;
  // The event's moment on the run clock: its own frame's when it was caught up (or its handler
  // starts a frame or more after it), otherwise the time its handler runs.
  Extended seconds = 0;
  // A refresh: when the polling thread saw its boundary, which may be well before the handler
  // when the main thread was busy.
  Extended boundary_seconds = 0;
  uint32_t previous_scan_line = 0;
  uint32_t scan_line = 0;
  // An update: refreshes left until it was due when it was delivered (below 0: that many late).
  int32_t periods_left = 0;
  // An update: the time since the reading before it, and its interval against the nominal one.
  Extended scan_seconds_difference = 0;
  Extended accuracy = 0;
  // A refresh: the period it closes.
  PeriodReadings period;
};

using TOnHPVideoEvent = std::function<void(const VideoTimerEvent& event)>;
using TOnHPVideoTimerMaximumScanLineDifferenceChanged =
    std::function<void(uint32_t previous_scan_line, uint32_t scan_line, Extended seconds,
                       int32_t maximum_scan_line_difference, uint32_t scan_line_count)>;

class TimerPlatform;  // counters, display back end, main-thread hand-off: timing/timer_platform.h
class THPVideoTimerThread;

// One time-stamp reading placed between two performance-counter readings. A pair that the thread
// lost its processor in is wide; the tightest of several is kept, so the calibration's ends are
// known to within a fraction of a microsecond even on a busy machine.
struct PairedRead {
  int64_t counter = 0;  // the performance counter at the middle of the pair
  uint64_t stamp = 0;
  int64_t width = std::numeric_limits<int64_t>::max();
};

// The tightest of `attempts` pairs of `performance_counter()` reads around one read of `stamps`.
template <typename ReadPerformanceCounter>
PairedRead ReadTightestPair(ReadPerformanceCounter&& performance_counter,
                            const TimeStampCounter& stamps, int attempts = 32) {
  PairedRead best;
  for (int i = 0; i < attempts; ++i) {
    const int64_t before = performance_counter();
    const uint64_t stamp = stamps.Read();
    const int64_t after = performance_counter();
    if (after - before < best.width) best = {before + (after - before) / 2, stamp, after - before};
    if (best.width == 0) break;
  }
  return best;
}

class THPVideoTimer {
 public:
  // Calibrates the time base and creates the polling thread paused. On a platform that
  // calibrates while waiting (the program's own), the constructor takes a provisional rate over
  // at least 20 ms and the full calibration ends when the timer is first enabled or its report is
  // asked for, at least a second after it began, asleep for whatever is left of that second;
  // elsewhere the constructor waits the whole second (instantly on a virtual clock). The span
  // begins at the platform's early pair when it has one (TimerPlatform::TakeEarlyCalibrationPair),
  // so the constructor waits only for what is left of the 20 ms.
  explicit THPVideoTimer(TimerPlatform& platform);
  ~THPVideoTimer();
  THPVideoTimer(const THPVideoTimer&) = delete;
  THPVideoTimer& operator=(const THPVideoTimer&) = delete;

  // The system's clock: seconds since the start mark, taken each time the timer is enabled.
  double ElapsedSeconds() const;
  // Inline, with ReadTimeStamp: every reading of the polling loop takes them.
  int64_t ElapsedTicks() const {
    return static_cast<int64_t>(ReadTimeStamp() - start_stamp_.load(std::memory_order_relaxed));
  }
  // ElapsedSeconds at `elapsed_ticks`, and the time base it divides by.
  double SecondsOfTicks(int64_t elapsed_ticks) const {
    return static_cast<double>(static_cast<Extended>(elapsed_ticks) / time_base_hz_);
  }
  Extended TimeBase() const { return time_base_hz_; }
  uint64_t ReadTimeStamp() const { return counter_.Read(); }
  void MarkStart();
  void MarkStop();

  Extended Frequency() const;
  void SetFrequency(Extended hz);
  Extended TimePeriod() const;
  // Throws when the display back end cannot start (video mode, values of 0 or below).
  void SetTimePeriod(Extended seconds);
  TThreadPriority ThreadPriority() const;
  void SetThreadPriority(TThreadPriority priority);
  bool Enabled() const;
  void SetEnabled(bool enabled);
  std::string Version() const;
  void SetVersion(const std::string& ignored);
  uint32_t VideoFrequency() const;
  void SetVideoFrequency(uint32_t hz);
  uint32_t UpdateEventRefreshPeriods() const;
  void SetUpdateEventRefreshPeriods(uint32_t periods);
  uint32_t UpdateEventMinimumScanLine() const;
  void SetUpdateEventMinimumScanLine(uint32_t line);
  double ProcessorSpeed() const;
  bool HasTimeStamp() const;
  const std::string& About() const;
  void SetAbout(const std::string& text);

  TOnHPTimer OnHighPrecisionTimer;
  TOnHPVideoEvent OnHighPrecisionUpdate;
  TOnHPVideoEvent OnHighPrecisionVideoTimer;
  TOnHPVideoTimerMaximumScanLineDifferenceChanged
      OnHighPrecisionVideoTimerMaximumScanLineDifferenceChanged;

  // Writing is accepted and discarded: both are facts found at construction.
  void SetProcessorSpeed(double ignored);
  void SetHasTimeStamp(bool ignored);

  // Calibration results and the marks, readable for diagnostics and tests.
  bool CpuIdPresent() const;
  uint32_t FeatureFlags() const;
  int64_t ProcessorHz() const;
  double MeasuredMHz() const;
  // Time-stamp ticks per second from the calibration; 0 when it did not run or failed.
  double TicksPerSecond() const;
  uint64_t StartStamp() const { return start_stamp_.load(std::memory_order_relaxed); }
  uint64_t StopStamp() const;
  int64_t ElapsedStamp() const;

  // How far the calibration can be off, from the width of its paired counter reads, in parts per
  // million; 0 when it did not run.
  double CalibrationUncertaintyPpm() const;
  // Operator-log lines on how this run is timed: the display back end and whether it is locked to
  // the monitor, the scheduling obtained and the calibration. Kept when the log is cleared.
  std::vector<std::string> TimingReport();
  // The current (or latest) run's refreshes, misses and updates, with the back end.
  TimingSummary Summary() const;
  // From inside a video-timer handler (the polling thread waits for it): the summary counts again
  // from the next refresh on, as if the run had started there.
  void RestartSummary();
  // Lines about scheduling that changed during the run (a real-time thread sent back to normal).
  std::vector<std::string> TakeSchedulingWarnings();

  // Ends a calibration the constructor began (see above); nothing when there is none pending.
  void CompleteCalibration();
  bool CalibrationPending() const;

  // The calibration steps run by the constructor. 0 seconds: the provisional 20-ms span.
  int64_t MeasureTicksPerSecond(uint16_t seconds);
  int64_t ReadRegistryProcessorSpeed();
  int64_t MeasureTickCountProcessorSpeed();

  // Synchronous platforms only (no polling thread, see timing/headless_timer_rig.h): runs one pass
  // of the polling loop on the calling thread, delivering due events to the handlers directly.
  void PollOnce();
  THPVideoTimerThread& Thread();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  // The tightest of several performance-counter reads around one time-stamp read.
  PairedRead ReadCounterPair();
  // Waits until `minimum_span` counts after the calibration's first pair and takes the rate.
  int64_t EndCalibration(int64_t minimum_span);
  // The clock's hot path lives outside Impl: one load each, no indirection.
  bool has_time_stamp_ = false;
  Extended time_base_hz_ = 0;  // divisor of ElapsedSeconds
  std::atomic<uint64_t> start_stamp_{0};
  TimeStampCounter counter_ = TimeStampCounter::None();
};

}  // namespace dualtask::timing
