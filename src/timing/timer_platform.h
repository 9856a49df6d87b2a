#pragma once

// What the video timer needs from the machine it runs on, bundled so that the same component runs
// against the real processor and display (the program) or against a virtual clock and a simulated
// display (tests and headless sessions, see timing/headless_timer_rig.h).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "timing/hp_video_timer.h"
#include "timing/server_vblank_counts.h"
#include "timing/time_stamp_counter.h"

namespace dualtask {
class Host;
}

namespace dualtask::timing {

// A display back end that cannot start, with a reason an operator understands. It reaches the
// caller of the timer's TimePeriod (or Frequency) setter.
class DisplayError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where the beam's frame stands, in nanoseconds of the monotonic clock (std::chrono::steady_clock):
// the frame the latest ScanLine reading fell in began at `start_ns` and lasts `period_ns`, with
// `lines` lines drawn at an even pace. Lets the polling thread sleep until a reading matters.
//
// A back end that counts its frames (the clock model's frame number, DRM's vblank sequence, an
// MSC) sets `indexed` and numbers the frame in `index`: the next frame has the next number, and
// the number never goes back. The polling thread then counts refreshes by that number instead of
// by the beam's drop, so a thread that wakes late, or a handler that returns late, still delivers
// every refresh that passed, each stamped with its own frame's start. `read_ns` is when the latest
// reading was taken, on the same clock as `start_ns`.
struct FrameTiming {
  uint64_t start_ns = 0;
  uint64_t period_ns = 0;
  uint32_t lines = 0;
  uint64_t index = 0;
  bool indexed = false;
  uint64_t read_ns = 0;
};

// The source of the display's refresh rate and of the line the beam is drawing. ScanLine and
// CurrentFrame are called on the polling thread; everything else on the main thread.
class DisplayBackEnd {
 public:
  virtual ~DisplayBackEnd() = default;
  // Whole refreshes per second as the monitor reports them; 0 when none is reported.
  virtual uint32_t MonitorFrequency() = 0;
  // The line being drawn now: rises through a frame and falls back near 0 when the next begins.
  virtual uint32_t ScanLine() = 0;
  // One line for the operator log naming the back end; empty for the simulated display.
  virtual std::string Description() const { return {}; }
  // A short name ("drm", "clock", "simulated") for summaries and machine-readable reports.
  virtual std::string Name() const { return "simulated"; }
  // True when the frames follow the monitor's own refresh; false for a model of the beam.
  virtual bool LockedToMonitor() const { return false; }
  // The frame of the latest reading; nullopt when the back end cannot predict its frames, and the
  // polling thread then reads without sleeping.
  virtual std::optional<FrameTiming> CurrentFrame() const { return std::nullopt; }
  // Operator-log lines about the refresh source that changed while the timer ran (its vblank
  // stopped or came back), each returned once. Main thread, while the polling thread reads.
  virtual std::vector<std::string> TakeNotes() { return {}; }
  // The server's own vblank reports since the latest restart; nullopt for a back end that has
  // none (a model of the beam, the kernel's vblank). Main thread.
  virtual std::optional<ServerVblankCounts> ServerVblanks() const { return std::nullopt; }
  virtual void RestartServerVblanks() {}
};

// Runs a routine on the main thread while the polling thread waits for it: the only hand-off
// between the two threads. Post and WaitDone are called by the polling thread, one delivery at a
// time; the dispatcher outlives every timer that uses it.
class MainThreadDispatcher {
 public:
  using Routine = void (*)(void* context);
  virtual ~MainThreadDispatcher() = default;
  // Queues `routine(context)` for the main thread and returns at once.
  virtual void Post(Routine routine, void* context) = 0;
  // Blocks until the posted routine has returned on the main thread, or has been abandoned.
  virtual void WaitDone() = 0;
  // Main thread only: a posted routine that has not started never runs, and WaitDone returns.
  // Used when the polling thread is ended while its delivery is still queued.
  virtual void AbandonPending() = 0;

  void DeliverAndWait(Routine routine, void* context) {
    Post(routine, context);
    WaitDone();
  }
};

struct ProcessorIdentification {
  // The identification instruction exists.
  bool cpu_id_present = false;
  // EDX of identification leaf 1 (bit 4: a time-stamp counter); 0 without identification.
  uint32_t feature_flags = 0;
};

// Everything platform-specific the timer uses. Called on the main thread except where noted.
class TimerPlatform {
 public:
  virtual ~TimerPlatform() = default;

  // Asked once, when a timer is constructed.
  virtual ProcessorIdentification IdentifyProcessor() = 0;
  // The counter that ReadTimeStamp reads when the processor reports a time-stamp counter.
  virtual TimeStampCounter TimeStamp() = 0;

  // The performance counter the time-stamp counter is calibrated against. PerformanceFrequency
  // returns false when there is none.
  virtual bool PerformanceFrequency(int64_t& counts_per_second) = 0;
  virtual int64_t PerformanceCounter() = 0;
  // Milliseconds, wrapping at 32 bits.
  virtual uint32_t TickCount() = 0;
  // The processor speed values the operating system reports, by name ("~MHz" holds whole MHz as
  // decimal text); nullopt when they cannot be read at all.
  virtual std::optional<std::map<std::string, std::string>> ProcessorSpeedValues() = 0;

  // Called once per round of every busy wait (calibration, the enabling wait, the periodic wait).
  // Any thread. A real clock only hints the processor; a virtual clock advances here. Returning
  // false lets the periodic wait give up its pass (a simulation reached the end of its drive);
  // the other waits ignore it.
  virtual bool SpinWait() = 0;
  // Returns once PerformanceCounter() has reached `target` (the calibration's waits). A real clock
  // sleeps; the default spins with SpinWait, which a virtual clock advances.
  virtual void WaitForCounter(int64_t target) {
    while (PerformanceCounter() < target) SpinWait();
  }
  // Whether the timer's constructor may leave most of its calibration for later (see
  // THPVideoTimer): a program whose first window should not wait for it. Virtual clocks keep the
  // whole calibration in the constructor, so that a simulated session's timeline never depends on
  // when its first run starts.
  virtual bool CalibratesWhileWaiting() { return false; }
  // A paired read of PerformanceCounter around the TimeStamp counter that the platform took
  // before its first timer was made, handed over once: that timer's provisional calibration
  // begins there instead of at its construction, so the program's first window need not wait for
  // the provisional span. nullopt (the default): the timer takes its own first pair.
  virtual std::optional<PairedRead> TakeEarlyCalibrationPair() { return std::nullopt; }

  // Starts the display back end when video mode is switched on. Throws DisplayError.
  virtual std::unique_ptr<DisplayBackEnd> CreateDisplay() = 0;

  // The hand-off to the main thread. nullptr: a synchronous platform without a polling thread, on
  // which the caller runs the loop's passes itself (THPVideoTimer::PollOnce) and events are
  // delivered on the calling thread.
  virtual MainThreadDispatcher* Dispatcher() = 0;

  // An identifier of the calling thread that ApplyThreadPriority accepts (called on the polling
  // thread as it starts).
  virtual int64_t CurrentThreadId() = 0;
  // Gives the thread that priority; a refusal is written to the operator log, never thrown.
  virtual void ApplyThreadPriority(int64_t thread_id, TThreadPriority priority) = 0;
  // Called on the polling thread as it starts, before it first sleeps (e.g. to tighten its
  // timer slack).
  virtual void PreparePollingThread() {}
  // Operator-log lines saying what scheduling the program's threads obtained; empty when the
  // platform has nothing to say (simulations).
  virtual std::vector<std::string> SchedulingReport() { return {}; }
  // The timer was enabled with the display at `video_frequency` Hz (0: video mode off).
  virtual void TimingStarted(uint32_t /*video_frequency*/) {}
  // Lines about scheduling that changed while the timer ran, each returned once.
  virtual std::vector<std::string> TakeSchedulingWarnings() { return {}; }

  // Shows the timer's message boxes; may be nullptr (messages are then dropped).
  virtual Host* host() = 0;
};

}  // namespace dualtask::timing
