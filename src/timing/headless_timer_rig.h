#pragma once

// A video timer without a monitor and without a polling thread, for tests and headless sessions.
//
//   timing::HeadlessTimerRig rig(60 /*Hz*/, 806 /*lines*/, &host);
//   timing::THPVideoTimer timer(rig.platform());   // calibrates instantly: exactly 3 GHz
//   timer.SetTimePeriod(0);                        // video mode: VideoFrequency() == 60
//   timer.SetUpdateEventRefreshPeriods(2);
//   timer.OnHighPrecisionUpdate = ...;
//   timer.SetEnabled(true);
//   rig.RunFor(timer, 630.0);                      // or RunFrames(timer, n), RunUntil(timer, pred)
//
// Time is virtual: a counter of ticks at `ticks_per_second` (3 GHz by default) that moves only when
// the simulation moves it. The time-stamp counter reads the ticks, the performance counter their
// nanoseconds, the tick count their milliseconds. Every busy wait of the timer (calibration, the
// enabling wait, the periodic wait) advances the clock by `spin_ns` per round, so construction and
// TimePeriod > 0 enabling cost no real time.
//
// The simulated display's beam is exact: at tick t the frame is floor(t*Hz/TPS) and the line
// floor(frac(t*Hz/TPS) * LINES). It numbers its frames as the clock model does, so the loop
// counts refreshes by frame number (set_frame_index(false): by the beam's drop), and
// DelayReading makes a reading come frames late, as from a thread that woke late. The Run* calls
// drive the timer synchronously: each round runs one pass of the polling loop
// (THPVideoTimer::PollOnce) on the calling thread, and the handlers run inside it. By default each
// scan-line read jumps the clock to the next of `readings_per_frame` evenly spaced lines of the
// frame (line 0, the boundary reading, among them) and also stops exactly at the timer's
// UpdateEventMinimumScanLine, so the update event comes at the exact time the beam reaches that
// line. A 630-second session at 100 Hz is about 570 000 passes. With set_poll_interval_ns(n) > 0
// reads do not jump; the clock advances n ns after every pass instead (a poller that sees every n
// ns). With set_jump_to_events(true) (and numbered frames) a read jumps straight to the next
// reading at which the timer can have an event due: the update line while an update waits for it,
// otherwise the next frame's start. The events, their times and their order are those of the
// emulated beam; only the readings between them, which find nothing due, are left out (and with
// them the per-period reading statistics the handlers get). After a pass in which the clock moved
// on (a handler that took virtual time, a periodic wait) the next reading is the emulated one, so
// the beam is found where a poller would find it. The calibration's wait for the counter, a second
// of rounds, also ends in one step on the tick the rounds would reach. A simulated session costs
// its events.
//
// Handlers may do anything the main thread may: disabling the timer stops the deliveries at once
// (nothing more from the same pass), and re-enabling it from inside a handler starts a new run
// whose first pass comes on the next round. While the timer is disabled, RunFor jumps to its end.
//
// The rig must outlive every timer made on its platform.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "timing/hp_video_timer.h"
#include "timing/stepped_division.h"
#include "timing/timer_platform.h"

namespace dualtask::timing {

class VirtualClock {
 public:
  explicit VirtualClock(uint64_t ticks_per_second) : ticks_per_second_(ticks_per_second) {}

  uint64_t Ticks() const { return ticks_.load(std::memory_order_relaxed); }
  void SetTicks(uint64_t ticks) { ticks_.store(ticks, std::memory_order_relaxed); }
  void AdvanceTicks(uint64_t ticks) { SetTicks(Ticks() + ticks); }
  // Rounded to whole ticks.
  void AdvanceSeconds(long double seconds);
  uint64_t ticks_per_second() const { return ticks_per_second_; }
  long double Seconds() const {
    return static_cast<long double>(Ticks()) / static_cast<long double>(ticks_per_second_);
  }
  uint64_t Nanoseconds() const;
  const std::atomic<uint64_t>* counter() const { return &ticks_; }

 private:
  std::atomic<uint64_t> ticks_{0};
  uint64_t ticks_per_second_;
};

// A beam computed from the virtual clock.
class SimulatedDisplay {
 public:
  SimulatedDisplay(VirtualClock& clock, uint32_t hz, uint32_t lines);

  uint32_t hz() const { return hz_; }
  uint32_t lines() const { return lines_; }
  uint64_t FrameAt(uint64_t ticks) const;
  // FrameAt(now), without a division while the clock stands at the latest reading.
  uint64_t FrameNow() const {
    return read_known_ && clock_.Ticks() == last_read_ticks_ ? read_frame_
                                                             : FrameAt(clock_.Ticks());
  }
  uint32_t LineAt(uint64_t ticks) const;
  // The first tick at which the beam is on `line` (or past it) in `frame`.
  uint64_t TimeOfLine(uint64_t frame, uint32_t line) const;
  // TimeOfLine(frame, 0), for the frame read last and the one after it without a division.
  uint64_t FrameStart(uint64_t frame) const;
  // The first tick after `ticks` at which a scheduled reading falls (the next frame's line 0 when
  // none is left in this frame).
  uint64_t NextReading(uint64_t ticks) const;

  // A read by the polling loop: in jump mode the clock first moves to the next reading.
  uint32_t Read();
  uint64_t last_read_ticks() const { return last_read_ticks_; }
  // The frame of the latest Read, numbered from the clock's 0 (see FrameTiming).
  std::optional<FrameTiming> LatestFrame() const;

  // A polling thread that wakes late: the first reading due in `frame` or later (jump mode) comes
  // instead at `line` of frame `frame + frames_late`. Each delay is used once; several may wait.
  void DelayReading(uint64_t frame, uint64_t frames_late, uint32_t line = 0);
  // False: a back end that cannot number its frames, so the loop counts refreshes by the beam.
  void set_frame_index(bool indexed) { indexed_ = indexed; }

  void set_readings_per_frame(uint32_t n) { readings_per_frame_ = n == 0 ? 1 : n; }
  // Only the frame's start and the watched line are read (see set_jump_to_events).
  void set_events_only(bool on) { events_only_ = on; }
  bool indexed() const { return indexed_; }
  void set_watched_line(uint32_t line) { watched_line_ = line; }
  void set_jump(bool jump) { jump_ = jump; }
  // What MonitorFrequency reports (the beam keeps `hz`); 0 simulates a display without a rate.
  void set_reported_hz(uint32_t hz) { reported_hz_ = hz; }
  uint32_t reported_hz() const { return reported_hz_; }

 private:
  // frame * ticks_per_second / hz, without a division for the frame read last and the next.
  Division FrameStartDivision(uint64_t frame) const;

  VirtualClock& clock_;
  uint32_t hz_;
  uint32_t lines_;
  uint32_t reported_hz_;
  // One second of ticks over hz: how a frame start's division moves on to the next frame's.
  Division second_in_frames_;
  uint32_t readings_per_frame_ = 8;
  uint32_t watched_line_ = 0;
  bool jump_ = true;
  bool events_only_ = false;
  bool indexed_ = true;
  uint64_t last_read_ticks_ = 0;
  // The frame and line of the latest reading (read_known_ once there was one).
  uint64_t read_frame_ = 0;
  uint32_t read_line_ = 0;
  bool read_known_ = false;
  // The bounds of the latest frame read, also in ticks.
  mutable FrameTiming latest_;
  mutable bool latest_known_ = false;
  mutable uint64_t latest_start_ticks_ = 0;
  mutable uint64_t latest_end_ticks_ = 0;
  // The bounds' numerators over hz (frame * ticks_per_second), and the bounds in nanoseconds,
  // each with its remainder, so that the next frame's follow from them by addition.
  mutable Division latest_start_frame_, latest_end_frame_;
  mutable Division latest_start_ns_, latest_end_ns_;
  mutable TicksInNanoseconds ns_;
  // The offset into a frame of the line read last by a jump, in ticks, over hz.
  uint32_t offset_line_ = UINT32_MAX;
  Division offset_in_frames_;
  struct Delay {
    uint64_t frame, frames_late;
    uint32_t line;
  };
  std::vector<Delay> delays_;
};

class HeadlessTimerRig {
 public:
  HeadlessTimerRig(uint32_t hz, uint32_t lines, Host* host = nullptr,
                   uint64_t ticks_per_second = 3'000'000'000ULL);
  ~HeadlessTimerRig();
  HeadlessTimerRig(const HeadlessTimerRig&) = delete;
  HeadlessTimerRig& operator=(const HeadlessTimerRig&) = delete;

  TimerPlatform& platform();
  VirtualClock& clock() { return clock_; }
  SimulatedDisplay& display() { return display_; }

  // Drives the timer for `seconds` of virtual time.
  void RunFor(THPVideoTimer& timer, double seconds);
  // Drives the timer until `done()` is true (checked before every pass); false when `max_seconds`
  // of virtual time passed first.
  bool RunUntil(THPVideoTimer& timer, const std::function<bool()>& done,
                double max_seconds = 24 * 3600.0);
  // Drives the timer up to and including the reading at the start of the n-th frame from now.
  void RunFrames(THPVideoTimer& timer, uint64_t frames);

  // Virtual seconds since the rig was made.
  double Seconds() const { return static_cast<double>(clock_.Seconds()); }

  // Knobs for the machine being simulated.
  void set_poll_interval_ns(uint64_t ns);
  void set_spin_ns(uint64_t ns) { spin_ns_ = ns; }
  void set_jump_to_events(bool on) { jump_to_events_ = on; }
  void set_time_stamp_present(bool present) { time_stamp_present_ = present; }
  void set_cpu_id_present(bool present) { cpu_id_present_ = present; }
  void set_performance_counter_present(bool present) { performance_counter_present_ = present; }
  // nullopt: the values cannot be read at all. Default: {"~MHz": "3000"}.
  void set_processor_speed_values(std::optional<std::map<std::string, std::string>> values) {
    processor_speed_values_ = std::move(values);
  }
  // Non-empty: starting the display fails with this reason.
  void set_display_failure(std::string reason) { display_failure_ = std::move(reason); }

 private:
  class Platform;
  bool Drive(THPVideoTimer& timer, uint64_t end_ticks, const std::function<bool()>* done);
  // The clock's advance in one round of a busy wait.
  uint64_t SpinTicks() const;

  VirtualClock clock_;
  SimulatedDisplay display_;
  Host* host_;
  // Whole ticks of a frame: how far a pass that moved nothing moves the clock.
  uint64_t frame_ticks_;
  uint64_t spin_ns_ = 10'000;
  uint64_t poll_interval_ns_ = 0;
  bool jump_to_events_ = false;
  // The latest pass moved the clock past its reading (a handler that took time, a periodic
  // wait): the next reading comes where an emulated poller would find the beam.
  bool clock_moved_in_pass_ = false;
  uint64_t spin_limit_ = UINT64_MAX;
  bool time_stamp_present_ = true;
  bool cpu_id_present_ = true;
  bool performance_counter_present_ = true;
  std::optional<std::map<std::string, std::string>> processor_speed_values_;
  std::string display_failure_;
  std::unique_ptr<Platform> platform_;
};

}  // namespace dualtask::timing
