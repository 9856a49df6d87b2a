#pragma once

// The video timer's polling loop. It reads the display's scan line, recognises each refresh
// boundary, keeps per-period statistics and hands the due events to the main thread, waiting until
// each handler has returned. A back end that numbers its frames (FrameTiming::indexed) tells the
// loop how many boundaries passed since the last one it delivered: when that is more than one (the
// thread woke late, or a handler returned late), the missing refreshes are delivered at once, in
// order, each stamped with its own frame's start, with the updates that fell due between them, so
// the experiment keeps the display's pace; they reach the main thread in one hand-off. Without a
// frame number a boundary is a drop of the line by more than 100, and refreshes that pass wholly
// unseen are lost. Between the readings that matter (a new frame, the update line, the periodic
// boundary) the thread sleeps on an absolute deadline when the display back end can predict its
// frames, and polls from shortly before that moment.
//
// Threads: the loop runs on its own thread (or, on a synchronous platform, in PollOnce on the
// caller's thread). Setters, SetRunning, SetPeriod and the delivery routines run on the main
// thread. ScanState/EventArgs/the periodic fields are touched by the main thread only while the
// polling thread is held still (parked, or blocked in a delivery); the words the loop reads while
// running (Running, RefreshPeriods, MinimumScanLine, the run epoch, the control word) are atomics.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/extended.h"
#include "timing/hp_video_timer.h"
#include "timing/timer_platform.h"
#include "timing/timing_summary.h"
#include "timing/wake_planner.h"

namespace dualtask::timing {

class DisplayBackEnd;
class MainThreadDispatcher;
class TimerPlatform;

// Running statistics of the current refresh period.
struct ScanState {
  // A reading's time is a double (THPVideoTimer::ElapsedSeconds): kept as one, it is stored for a
  // fraction of a long double's cost, and reads back as the same value.
  double LastScanSeconds = 0;
  uint32_t CurrentScanLine = 0;
  // The period's readings, as a refresh hands them on: one block to copy and to clear.
  PeriodReadings period;
  Extended LastUpdateSeconds = 0;
  int32_t PeriodsLeft = 0;
};

// The snapshot a delivery takes its arguments from, filled just before each hand-off.
struct EventArgs {
  uint32_t PreviousScanLine = 0;
  uint32_t ScanLine = 0;
  PeriodReadings period;
  Extended Accuracy = 0;
  Extended ScanSecondsDifference = 0;
  int32_t PeriodsLeft = 0;
  // The delivery is for a refresh (or an update) that passed while the loop was not reading: its
  // handler gets `FrameSeconds`, its own moment on the display, instead of the time it runs. For
  // other deliveries FrameSeconds is the reading's time, which the handler gets when it starts a
  // frame or more after it (a handler before it in the same pass ran long).
  bool CaughtUp = false;
  Extended FrameSeconds = 0;
  // When the polling thread saw the refresh boundary being delivered (run clock).
  Extended BoundarySeconds = 0;
};

class THPVideoTimerThread {
 public:
  // Created paused (not running). On a platform with a dispatcher a polling thread is started and
  // parks at once; on a synchronous platform there is no thread.
  THPVideoTimerThread(THPVideoTimer& timer, TimerPlatform& platform, Extended period,
                      TThreadPriority priority);
  // Ends the thread (also when it waits for a delivery that will not come) and releases the
  // display.
  ~THPVideoTimerThread();
  THPVideoTimerThread(const THPVideoTimerThread&) = delete;
  THPVideoTimerThread& operator=(const THPVideoTimerThread&) = delete;

  // x <= 0: video mode on (starts the display back end, reads its refresh rate; throws
  // DisplayError and leaves Period unchanged when it cannot start); x > 0: video mode off.
  // Period := |x|.
  void SetPeriod(Extended x);
  void SetRunning(bool on);
  void SetRefreshPeriods(uint32_t n);
  void SetMinimumScanLine(uint32_t n);
  void SetPriority(TThreadPriority priority);

  uint32_t VideoFrequency() const { return video_frequency_; }
  uint32_t RefreshPeriods() const { return refresh_periods_.load(std::memory_order_relaxed); }
  uint32_t MinimumScanLine() const { return minimum_scan_line_.load(std::memory_order_relaxed); }
  Extended Period() const { return period_; }
  // The running display back end's description; empty for the simulated display or none.
  const std::string& DisplayDescription() const { return display_description_; }
  bool Running() const { return running_.load(std::memory_order_acquire); }

  // Thread control for the component's Enabled setter. HoldStill returns once the polling thread
  // touches no loop state (parked, or waiting for a delivery); LetRun lets it loop; Pause makes it
  // park at the end of its current pass. No-ops on a synchronous platform.
  void HoldStill();
  void LetRun();
  void Pause();

  // One pass of the loop on the calling thread: the video part, then the periodic part.
  void Pass();
  // The video part for one reading, with the time read from the component's clock when the reading
  // differs from the previous one. Returns false when a handler disabled (or re-enabled) the timer:
  // the rest of that pass is dropped. Synchronous platforms only: tests drive exact scan-line
  // sequences through it.
  bool FeedScanLine(uint32_t reading);

  // The display back end's log lines (from the latest switch to video mode); empty without one.
  std::vector<std::string> DisplayReport() const { return display_report_; }
  // The display back end's notes since the latest call (DisplayBackEnd::TakeNotes).
  std::vector<std::string> TakeDisplayNotes() {
    return display_ ? display_->TakeNotes() : std::vector<std::string>{};
  }
  // The run's refreshes, misses and updates so far (reset at every enabling), with the back end.
  TimingSummary Summary() const;
  // Main thread, during a delivery: see THPVideoTimer::RestartSummary.
  void RestartSummary() {
    summary_.RestartCounts();
    lost_.store(0, std::memory_order_relaxed);
    if (display_) display_->RestartServerVblanks();
  }
  // The polling thread's operating-system id; 0 on a synchronous platform.
  int64_t PollingThreadId() const { return thread_id_; }
  // The current margin before a reading that matters, and the latest wake-up seen so far.
  uint64_t WakeMarginNs() const { return wake_margin_ns_.load(std::memory_order_relaxed); }
  uint64_t WorstWakeLatenessNs() const {
    return worst_lateness_ns_.load(std::memory_order_relaxed);
  }

  // An update fell due and waits for the beam to reach the update line: until then the next
  // reading that can make an event due is at that line, otherwise it is the next frame's start.
  bool UpdateWaitsForLine() const {
    return refresh_periods_.load(std::memory_order_relaxed) > 0 && scan_.PeriodsLeft <= 0;
  }

  const ScanState& scan_state() const { return scan_; }
  const EventArgs& event_args() const { return args_; }
  uint32_t LastScanLine() const { return last_scan_line_; }
  int64_t TickNumber() const { return tick_number_; }

 private:
  enum class Delivery : uint8_t { kVideoTimer, kUpdate, kTimer };
  enum Control : int { kRun, kPause, kEnd };

  bool VideoChange(uint32_t reading);
  // The reading's time and the period statistics; returns the time since the previous reading,
  // also kept in reading_difference_ for the update the reading may deliver.
  Extended TakeReading(uint32_t reading);
  // The timer's ElapsedSeconds. Without a dispatcher (a virtual clock driven on one thread) it is
  // worked out once per counter value: a reading, its deliveries and their handlers mostly come at
  // the same tick, and the long-double division is a good part of such a pass.
  double ElapsedNow();
  // Fills the boundary's arguments from the period statistics and starts a new period.
  void CloseScanPeriod(uint32_t reading);
  // A reading of a back end that numbers its frames; false as VideoChange. With a polling thread
  // the reading's deliveries are queued and handed to the main thread at once (FlushQueue).
  bool IndexedReading(uint32_t reading, const FrameTiming& frame);
  bool ReadIndexedFrame(uint32_t reading, const FrameTiming& frame);
  // Delivers an update: at the reading just taken (`at` its time, `line` its line), or caught up,
  // at the moment the beam passed the update line in a frame the loop did not read.
  bool DeliverUpdate(const Extended& at, uint32_t line, uint32_t refresh, bool caught_up);
  // The update a reading makes due: at a boundary, or once the beam has reached the update line.
  bool UpdateAtReading(uint32_t reading);
  bool PeriodicPart();
  bool PassCurrent() const;
  // `stamped`: the delivery is caught up, and its handler gets that time.
  bool Deliver(Delivery delivery, const Extended* stamped = nullptr);
  // Posts `routine` to the main thread and waits for it; false when the pass is no longer current.
  bool HandOver(void (*routine)(void*));
  // Hands the queued deliveries over in one go; false when a handler disabled the timer.
  bool FlushQueue();
  static void RunDelivery(void* self);
  static void RunQueuedDeliveries(void* self);
  // RunPending, with a handler's exception shown to the operator (threaded platform).
  void RunPendingReportingErrors();
  void RunPending();
  // The event now delivered should carry its own moment (FrameSeconds) instead of `now`.
  bool DeliveredLate(double now) const;
  void DeliverVideoTimerEvent();
  void DeliverUpdateEvent();
  void DeliverTimerEvent();
  void ThreadBody();
  // Polling thread: sleeps until shortly before the next reading that matters, if there is time.
  void SleepUntilNextReading();
  // Punctual: wake the margin early and poll up to the moment; else wake at it.
  void SleepUntil(uint64_t due_ns, uint64_t period_ns, bool punctual);

  THPVideoTimer& timer_;
  TimerPlatform& platform_;
  MainThreadDispatcher* const dispatcher_;

  // Loop state (polling thread; main thread only while the loop is held still or in a delivery).
  // Readings' times, doubles as LastScanSeconds.
  double current_seconds_ = 0;
  double last_tick_seconds_ = 0;
  // ElapsedNow's latest: the ticks and time base it was worked out for.
  int64_t elapsed_ticks_ = -1;
  Extended elapsed_base_ = 0;
  double elapsed_seconds_ = 0;
  // The latest reading's time since the one before it (a long double passed along the calls of a
  // reading would go through memory at each).
  Extended reading_difference_ = 0;
  int64_t tick_number_ = 1;
  uint32_t last_scan_line_ = 0;
  ScanState scan_;
  EventArgs args_;
  Delivery pending_ = Delivery::kVideoTimer;
  // What the handlers get, one of each kind filled in place at each delivery (a fresh one would
  // be cleared and copied long double by long double); a kind's fields of the other kind stay 0.
  VideoTimerEvent refresh_event_;
  VideoTimerEvent update_event_;
  // A catch-up's deliveries, queued by the polling thread and run in order by the main thread in
  // one hand-off: a busy main thread takes each hand-off late, and one per refresh would let a
  // catch-up fall ever further behind. Reserved once; a full queue is handed over first.
  struct QueuedDelivery {
    Delivery kind;
    EventArgs args;
  };
  std::vector<QueuedDelivery> queue_;
  bool queueing_ = false;
  // Frame numbering (indexed back ends): the latest frame whose refresh was delivered, and its
  // start on the component's clock. Unknown until the run's first reading.
  int64_t last_index_ = 0;
  Extended last_frame_seconds_ = 0;
  bool index_known_ = false;
  // The numbered frames' length, in seconds in frame_period_s_, and the most frames a catch-up
  // delivers for it.
  uint64_t period_ns_ = 0;
  int64_t longest_catch_up_ = 1;
  // When the beam reaches the update line after a frame's start, for frames of this length.
  uint64_t offset_period_ns_ = 0;
  uint32_t offset_line_ = 0;
  uint32_t offset_lines_ = 0;
  Extended line_offset_s_ = 0;
  // A frame's length; an event delivered this long after its moment is late.
  Extended frame_period_s_ = 1;
  // Numbered frames given up because they lay further back than the longest catch-up.
  std::atomic<uint64_t> lost_{0};
  uint64_t pass_epoch_ = 0;
  TimingSummaryCounter summary_;
  WakeMargin margin_;  // polling thread
  std::atomic<uint64_t> wake_margin_ns_{WakeMargin::kInitialNs};
  std::atomic<uint64_t> worst_lateness_ns_{0};

  // Changed by SetPeriod only, with the loop held still.
  Extended period_ = 0;
  uint32_t video_frequency_ = 0;
  std::unique_ptr<DisplayBackEnd> display_;
  std::vector<std::string> display_report_;
  std::string display_description_;

  std::atomic<bool> running_{false};
  // Advanced by every SetRunning: a pass started under another epoch delivers nothing more.
  std::atomic<uint64_t> epoch_{0};
  std::atomic<uint32_t> refresh_periods_{0};
  std::atomic<uint32_t> minimum_scan_line_{0};
  TThreadPriority priority_;

  // Thread control. parked_ and delivering_ are guarded by mutex_.
  std::atomic<int> control_{kPause};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool parked_ = false;
  bool delivering_ = false;
  bool started_ = false;
  int64_t thread_id_ = 0;
  std::thread thread_;
};

}  // namespace dualtask::timing
