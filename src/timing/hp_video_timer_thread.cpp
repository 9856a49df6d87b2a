#include "timing/hp_video_timer_thread.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <string>
#include <string_view>

#include "core/host.h"
#include "core/log.h"
#include "timing/poll_decision.h"
#include "timing/timer_platform.h"

namespace dualtask::timing {

namespace {

// Deliveries handed over at once: a half-second catch-up at 500 Hz with its updates fits.
constexpr size_t kQueueCapacity = 512;

}  // namespace

THPVideoTimerThread::THPVideoTimerThread(THPVideoTimer& timer, TimerPlatform& platform,
                                         Extended period, TThreadPriority priority)
    : timer_(timer), platform_(platform), dispatcher_(platform.Dispatcher()), priority_(priority) {
  SetRunning(false);
  period_ = period;
  if (dispatcher_ != nullptr) {
    queue_.reserve(kQueueCapacity);
    thread_ = std::thread([this] { ThreadBody(); });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return started_; });
    lock.unlock();
    platform_.ApplyThreadPriority(thread_id_, priority_);
  }
}

THPVideoTimerThread::~THPVideoTimerThread() {
  if (thread_.joinable()) {
    bool delivering;
    {
      std::lock_guard lock(mutex_);
      control_.store(kEnd, std::memory_order_release);
      delivering = delivering_;
    }
    changed_.notify_all();
    // The main thread is here, so a queued delivery cannot run any more: release its waiter.
    if (delivering) dispatcher_->AbandonPending();
    thread_.join();
  }
  display_.reset();
}

void THPVideoTimerThread::SetPeriod(Extended x) {
  // Display and period change only with the loop parked; the component calls this while disabled.
  const bool was_running = control_.load(std::memory_order_relaxed) == kRun;
  HoldStill();
  struct Restore {
    THPVideoTimerThread* self;
    bool run;
    ~Restore() {
      if (run) self->LetRun();
    }
  } restore{this, was_running};

  video_frequency_ = 0;
  if (x <= 0) {
    last_scan_line_ = 0;
    display_.reset();
    display_ = platform_.CreateDisplay();
    video_frequency_ = display_->MonitorFrequency();
    if (video_frequency_ > 0) frame_period_s_ = 1.0L / video_frequency_;
    period_ns_ = 0;  // the next numbered frame sets the period again
    // One log line per line of the back end's description.
    display_report_.clear();
    const std::string description = display_->Description();
    display_description_ = description;
    size_t start = 0;
    while (start < description.size()) {
      size_t end = description.find('\n', start);
      if (end == std::string::npos) end = description.size();
      display_report_.emplace_back(std::string_view(description).substr(start, end - start));
      AddLogLine(display_report_.back());
      start = end + 1;
    }
  }
  period_ = std::fabs(x);
}

void THPVideoTimerThread::SetRunning(bool on) {
  if (on) {
    timer_.MarkStart();
    if (period_ > 0) {
      tick_number_ = 1;
      while (timer_.ElapsedSeconds() < period_) platform_.SpinWait();
      last_tick_seconds_ = timer_.ElapsedSeconds();
    }
    if (video_frequency_ > 0) {
      // The longest pause is left to the first boundary to clear, as it always was.
      const Extended longest_pause = scan_.period.maximum_seconds_difference;
      scan_.period = {};
      scan_.period.maximum_seconds_difference = longest_pause;
      scan_.PeriodsLeft = static_cast<int32_t>(refresh_periods_.load(std::memory_order_relaxed));
      scan_.LastUpdateSeconds = 0;
    }
    summary_.Reset();
    lost_.store(0, std::memory_order_relaxed);
    if (display_) display_->RestartServerVblanks();
    index_known_ = false;
    epoch_.fetch_add(1, std::memory_order_acq_rel);
    running_.store(true, std::memory_order_release);
  } else {
    timer_.MarkStop();
    running_.store(false, std::memory_order_release);
    epoch_.fetch_add(1, std::memory_order_acq_rel);
  }
}

void THPVideoTimerThread::SetRefreshPeriods(uint32_t n) {
  refresh_periods_.store(n, std::memory_order_relaxed);
  AddLogLine("Update event refresh periods: " + std::to_string(n));
}

void THPVideoTimerThread::SetMinimumScanLine(uint32_t n) {
  minimum_scan_line_.store(n, std::memory_order_relaxed);
  AddLogLine("Update event minimum scan line: " + std::to_string(n));
}

void THPVideoTimerThread::SetPriority(TThreadPriority priority) {
  priority_ = priority;
  if (thread_.joinable()) platform_.ApplyThreadPriority(thread_id_, priority);
}

void THPVideoTimerThread::HoldStill() {
  if (!thread_.joinable()) return;
  std::unique_lock lock(mutex_);
  control_.store(kPause, std::memory_order_release);
  changed_.notify_all();  // a sleeping loop wakes to park
  // Called from inside a handler, the loop is already blocked in its delivery.
  changed_.wait(lock, [this] { return parked_ || delivering_; });
}

void THPVideoTimerThread::LetRun() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    control_.store(kRun, std::memory_order_release);
  }
  changed_.notify_all();
}

void THPVideoTimerThread::Pause() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    control_.store(kPause, std::memory_order_release);
  }
  changed_.notify_all();  // a sleeping loop parks now rather than at its deadline
}

void THPVideoTimerThread::ThreadBody() {
  {
    std::lock_guard lock(mutex_);
    thread_id_ = platform_.CurrentThreadId();
    started_ = true;
  }
  changed_.notify_all();
  platform_.PreparePollingThread();
  for (;;) {
    if (control_.load(std::memory_order_acquire) != kRun) {
      std::unique_lock lock(mutex_);
      if (control_.load(std::memory_order_relaxed) == kEnd) return;
      parked_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return control_.load(std::memory_order_relaxed) != kPause; });
      parked_ = false;
      continue;
    }
    Pass();
    SleepUntilNextReading();
  }
}

namespace {

uint64_t SteadyNowNs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// Sleeps shorter than this are not worth a wake-up: polling costs less.
constexpr uint64_t kShortestSleepNs = 50'000;

}  // namespace

void THPVideoTimerThread::SleepUntilNextReading() {
  if (!running_.load(std::memory_order_acquire) || video_frequency_ == 0 || !display_) return;
  const auto frame = display_->CurrentFrame();
  // A back end that cannot predict its frames is polled as it always was.
  if (!frame || frame->period_ns == 0 || frame->lines == 0) return;
  const NextReading next = NextReadingNs(*frame, last_scan_line_, UpdateWaitsForLine(),
                                         minimum_scan_line_.load(std::memory_order_relaxed));
  uint64_t due = next.due_ns;
  bool punctual = next.punctual;
  if (period_ > 0) {
    // The periodic boundary may come first; it is counted on the component's clock.
    const Extended left =
        static_cast<Extended>(tick_number_ + 1) * period_ - timer_.ElapsedSeconds();
    const uint64_t now = SteadyNowNs();
    const uint64_t periodic = left <= 0 ? now : now + static_cast<uint64_t>(left * 1e9L);
    if (periodic < due) {
      due = periodic;
      punctual = true;
    }
  }
  SleepUntil(due, punctual ? frame->period_ns : 0, punctual);
}

void THPVideoTimerThread::SleepUntil(uint64_t due_ns, uint64_t period_ns, bool punctual) {
  const uint64_t wake = punctual ? margin_.WakeAt(due_ns, period_ns) : due_ns;
  if (wake < SteadyNowNs() + kShortestSleepNs) return;
  {
    // On the condition, so that HoldStill, Pause and the destructor need not wait out the sleep.
    std::unique_lock lock(mutex_);
    const std::chrono::steady_clock::time_point until{std::chrono::nanoseconds(wake)};
    if (changed_.wait_until(lock, until,
                            [this] { return control_.load(std::memory_order_relaxed) != kRun; })) {
      return;
    }
  }
  margin_.Record(static_cast<int64_t>(SteadyNowNs() - wake));
  wake_margin_ns_.store(margin_.margin_ns(), std::memory_order_relaxed);
  worst_lateness_ns_.store(margin_.worst_lateness_ns(), std::memory_order_relaxed);
}

TimingSummary THPVideoTimerThread::Summary() const {
  TimingSummary s = summary_.Read();
  s.missed += lost_.load(std::memory_order_relaxed);
  if (display_) {
    s.backend = display_->Name();
    s.locked = display_->LockedToMonitor();
    s.server_vblanks = display_->ServerVblanks();
  }
  return s;
}

void THPVideoTimerThread::Pass() {
  pass_epoch_ = epoch_.load(std::memory_order_acquire);
  if (running_.load(std::memory_order_acquire) && video_frequency_ > 0) {
    const uint32_t reading = display_->ScanLine();
    scan_.CurrentScanLine = reading;
    const auto frame = display_->CurrentFrame();
    if (frame && frame->indexed && frame->period_ns > 0 && frame->lines > 0) {
      if (!IndexedReading(reading, *frame)) return;
    } else if (reading != last_scan_line_ && !VideoChange(reading)) {
      return;
    }
  }
  if (period_ > 0) PeriodicPart();
}

bool THPVideoTimerThread::FeedScanLine(uint32_t reading) {
  pass_epoch_ = epoch_.load(std::memory_order_acquire);
  if (!running_.load(std::memory_order_acquire) || video_frequency_ == 0) return true;
  scan_.CurrentScanLine = reading;
  if (reading == last_scan_line_) return true;
  return VideoChange(reading);
}

// Inline: at a reading its division is waited for, and a call would add a trip through memory.
inline double THPVideoTimerThread::ElapsedNow() {
  if (dispatcher_ != nullptr) return timer_.ElapsedSeconds();
  const int64_t ticks = timer_.ElapsedTicks();
  if (ticks != elapsed_ticks_ || timer_.TimeBase() != elapsed_base_) {
    elapsed_ticks_ = ticks;
    // A long double is costly to store: the base is only written when it changed.
    if (timer_.TimeBase() != elapsed_base_) elapsed_base_ = timer_.TimeBase();
    elapsed_seconds_ = timer_.SecondsOfTicks(ticks);
  }
  return elapsed_seconds_;
}

Extended THPVideoTimerThread::TakeReading(uint32_t reading) {
  ScanState& s = scan_;
  current_seconds_ = ElapsedNow();
  const Extended diff = static_cast<Extended>(current_seconds_) - s.LastScanSeconds;
  s.LastScanSeconds = current_seconds_;
  PeriodReadings& p = s.period;
  if (p.maximum_seconds_difference < diff) p.maximum_seconds_difference = diff;
  const int64_t step = static_cast<int64_t>(reading) - static_cast<int64_t>(last_scan_line_);
  p.sum_line_differences += step;
  if (step > p.maximum_line_difference) p.maximum_line_difference = step;
  p.count += 1;
  p.sum_seconds += diff;
  p.total_count += 1;
  reading_difference_ = diff;
  return diff;
}

void THPVideoTimerThread::CloseScanPeriod(uint32_t reading) {
  ScanState& s = scan_;
  args_.PreviousScanLine = last_scan_line_;
  args_.ScanLine = reading;
  args_.period = s.period;
  args_.BoundarySeconds = current_seconds_;
  const int64_t total = s.period.total_count;
  s.period = {};
  s.period.total_count = total;
}

bool THPVideoTimerThread::VideoChange(uint32_t reading) {
  ScanState& s = scan_;
  TakeReading(reading);

  // A dropped pass still remembers the reading, so the next one is compared with what was seen.
  auto dropped = [&] {
    last_scan_line_ = reading;
    return false;
  };

  if (BoundaryByDrop(last_scan_line_, reading)) {
    CloseScanPeriod(reading);
    {
      // Where in its frame the reading came, so that a late reading is not taken for a miss.
      const auto frame = display_ ? display_->CurrentFrame() : std::nullopt;
      const double fraction =
          frame && frame->lines > 0 ? static_cast<double>(reading) / frame->lines : 0.0;
      summary_.Boundary(current_seconds_, video_frequency_, fraction);
    }
    if (!Deliver(Delivery::kVideoTimer)) return dropped();
    if (refresh_periods_.load(std::memory_order_relaxed) > 0) s.PeriodsLeft -= 1;
  }

  // The update that falls due at this boundary, or one that waited for the beam to reach its line.
  if (!UpdateAtReading(reading)) return dropped();
  last_scan_line_ = reading;
  return true;
}

bool THPVideoTimerThread::UpdateAtReading(uint32_t reading) {
  const uint32_t refresh = refresh_periods_.load(std::memory_order_relaxed);
  if (!UpdateDueAtLine(refresh, scan_.PeriodsLeft, reading,
                       minimum_scan_line_.load(std::memory_order_relaxed))) {
    return true;
  }
  return DeliverUpdate(current_seconds_, reading, refresh, false);
}

namespace {

// When the beam reaches `line` of a frame, after the frame's start.
Extended LineOffsetSeconds(const FrameTiming& frame, uint32_t line) {
  return static_cast<Extended>(frame.period_ns) * line / frame.lines * 1e-9L;
}

}  // namespace

bool THPVideoTimerThread::IndexedReading(uint32_t reading, const FrameTiming& frame) {
  if (dispatcher_ == nullptr) return ReadIndexedFrame(reading, frame);
  queueing_ = true;
  const bool read = ReadIndexedFrame(reading, frame);
  queueing_ = false;
  return FlushQueue() && read;
}

bool THPVideoTimerThread::ReadIndexedFrame(uint32_t reading, const FrameTiming& frame) {
  const auto index = static_cast<int64_t>(frame.index);
  if (index_known_ && index <= last_index_ && reading == last_scan_line_) return true;
  ScanState& s = scan_;
  TakeReading(reading);
  auto dropped = [&] {
    last_scan_line_ = reading;
    return false;
  };
  // Frames mostly keep their length: its seconds and the longest catch-up are worked out once.
  if (frame.period_ns != period_ns_) {
    period_ns_ = frame.period_ns;
    frame_period_s_ = static_cast<Extended>(frame.period_ns) * 1e-9L;
    longest_catch_up_ = LongestCatchUp(frame_period_s_);
  }
  const Extended period = frame_period_s_;
  const uint64_t into_frame = frame.read_ns > frame.start_ns ? frame.read_ns - frame.start_ns : 0;
  // This frame's start on the component's clock (a reading at the start is the start itself).
  const Extended start = into_frame == 0
                             ? current_seconds_
                             : current_seconds_ - static_cast<Extended>(into_frame) * 1e-9L;
  if (!index_known_) {
    const int64_t after_mark = FramesBegunAfterMark(start, period);
    last_index_ = index - after_mark;
    last_frame_seconds_ = start - static_cast<Extended>(after_mark) * period;
    index_known_ = true;
  }
  if (index > last_index_) {
    const FramesDue due =
        DueFrames({last_index_, last_frame_seconds_}, index, start, period, longest_catch_up_);
    if (due.given_up > 0) lost_.fetch_add(due.given_up, std::memory_order_relaxed);
    last_index_ = due.from.index;
    last_frame_seconds_ = due.from.start;

    const uint32_t refresh = refresh_periods_.load(std::memory_order_relaxed);
    const uint32_t minimum = minimum_scan_line_.load(std::memory_order_relaxed);
    // The beam passes the update line in every whole frame that has one.
    const bool line_in_frame = minimum < frame.lines;
    // Frames mostly have one length and the line stays: its offset is divided out once.
    if (frame.period_ns != offset_period_ns_ || minimum != offset_line_ ||
        frame.lines != offset_lines_) {
      offset_period_ns_ = frame.period_ns;
      offset_line_ = minimum;
      offset_lines_ = frame.lines;
      line_offset_s_ = LineOffsetSeconds(frame, minimum);
    }
    const Extended line_offset = line_offset_s_;
    if (refresh > 0 && s.PeriodsLeft <= 0 && line_in_frame) {
      // The latest delivered frame held its update back for the line, and has ended since.
      if (!DeliverUpdate(last_frame_seconds_ + line_offset, minimum, refresh, true)) {
        return dropped();
      }
    }
    while (last_index_ < index) {
      const int64_t next = last_index_ + 1;
      const bool caught_up = next < index;
      const Extended frame_seconds =
          caught_up ? start - static_cast<Extended>(index - next) * period : start;
      CloseScanPeriod(reading);
      // Answers are judged against the refresh's own moment on the display.
      if (caught_up) args_.BoundarySeconds = frame_seconds;
      // A queued refresh is counted when it is delivered: a handler before it may end the run.
      if (!queueing_) summary_.Refresh();
      last_index_ = next;
      last_frame_seconds_ = frame_seconds;
      if (!Deliver(Delivery::kVideoTimer, caught_up ? &frame_seconds : nullptr)) return dropped();
      if (refresh == 0) continue;
      s.PeriodsLeft -= 1;
      // The reading's own frame leaves its update to the check below.
      if (s.PeriodsLeft > 0 || !caught_up || !line_in_frame) continue;
      if (!DeliverUpdate(frame_seconds + line_offset, minimum, refresh, true)) {
        return dropped();
      }
    }
  }
  if (!UpdateAtReading(reading)) return dropped();
  last_scan_line_ = reading;
  return true;
}

bool THPVideoTimerThread::DeliverUpdate(const Extended& at, uint32_t line, uint32_t refresh,
                                        bool caught_up) {
  ScanState& s = scan_;
  args_.ScanLine = line;
  args_.PreviousScanLine = last_scan_line_;
  args_.PeriodsLeft = s.PeriodsLeft;
  s.PeriodsLeft = static_cast<int32_t>(refresh);
  args_.ScanSecondsDifference = reading_difference_;
  args_.Accuracy = UpdateAccuracy(video_frequency_, refresh, at, s.LastUpdateSeconds);
  s.LastUpdateSeconds = at;
  return Deliver(Delivery::kUpdate, caught_up ? &at : nullptr);
}

bool THPVideoTimerThread::PeriodicPart() {
  // Boundaries are multiples of the period from the start mark, so the event does not drift.
  const Extended due = static_cast<Extended>(tick_number_ + 1) * period_;
  if (dispatcher_ != nullptr) {
    // Sleep until shortly before the boundary, then poll up to it.
    const Extended left = due - timer_.ElapsedSeconds();
    if (left > 0) {
      SleepUntil(SteadyNowNs() + static_cast<uint64_t>(left * 1e9L),
                 static_cast<uint64_t>(period_ * 1e9L), true);
    }
  }
  for (;;) {
    current_seconds_ = timer_.ElapsedSeconds();
    if (current_seconds_ >= due) break;
    // A long period must not keep the main thread waiting in HoldStill or the destructor.
    if (dispatcher_ != nullptr && control_.load(std::memory_order_relaxed) != kRun) return false;
    if (!platform_.SpinWait()) return false;
  }
  if (!running_.load(std::memory_order_acquire)) return true;
  return Deliver(Delivery::kTimer);
}

bool THPVideoTimerThread::PassCurrent() const {
  return running_.load(std::memory_order_acquire) &&
         epoch_.load(std::memory_order_acquire) == pass_epoch_;
}

bool THPVideoTimerThread::Deliver(Delivery delivery, const Extended* stamped) {
  if (!PassCurrent()) return false;
  pending_ = delivery;
  args_.CaughtUp = stamped != nullptr;
  args_.FrameSeconds = stamped != nullptr ? *stamped : current_seconds_;
  if (dispatcher_ == nullptr) {
    RunDelivery(this);
    return PassCurrent();
  }
  if (queueing_) {
    if (queue_.size() == queue_.capacity() && !FlushQueue()) return false;
    queue_.push_back({delivery, args_});
    return true;
  }
  return HandOver(&THPVideoTimerThread::RunDelivery);
}

bool THPVideoTimerThread::HandOver(void (*routine)(void*)) {
  {
    // Posting under the lock keeps it ordered with the destructor's check of delivering_.
    std::lock_guard lock(mutex_);
    if (control_.load(std::memory_order_relaxed) == kEnd) return false;
    delivering_ = true;
    dispatcher_->Post(routine, this);
  }
  changed_.notify_all();
  dispatcher_->WaitDone();
  {
    std::lock_guard lock(mutex_);
    delivering_ = false;  // already false unless the delivery was abandoned
  }
  return PassCurrent();
}

bool THPVideoTimerThread::FlushQueue() {
  if (queue_.empty() || !PassCurrent()) {
    queue_.clear();
    return PassCurrent();
  }
  const bool current = HandOver(&THPVideoTimerThread::RunQueuedDeliveries);
  queue_.clear();
  return current;
}

// Main thread, with the polling thread waiting.
void THPVideoTimerThread::RunDelivery(void* context) {
  auto* self = static_cast<THPVideoTimerThread*>(context);
  if (self->dispatcher_ == nullptr) {
    // Synchronous: a handler's exception reaches whoever drives the loop.
    self->RunPending();
    return;
  }
  self->RunPendingReportingErrors();
  // Cleared here, before the waiter is released, so that a HoldStill after the handler cannot
  // mistake the finished delivery for a still-blocked loop.
  std::lock_guard lock(self->mutex_);
  self->delivering_ = false;
}

// Main thread, with the polling thread waiting: each queued delivery in turn, as if handed over
// one by one. A handler that disables the timer ends the queue there (later refreshes are neither
// delivered nor counted).
void THPVideoTimerThread::RunQueuedDeliveries(void* context) {
  auto* self = static_cast<THPVideoTimerThread*>(context);
  for (const QueuedDelivery& queued : self->queue_) {
    if (!self->PassCurrent()) break;
    self->args_ = queued.args;
    self->pending_ = queued.kind;
    if (queued.kind == Delivery::kVideoTimer) self->summary_.Refresh();
    self->RunPendingReportingErrors();
  }
  std::lock_guard lock(self->mutex_);
  self->delivering_ = false;
}

void THPVideoTimerThread::RunPendingReportingErrors() {
  try {
    RunPending();
  } catch (const std::exception& error) {
    // As at the end of any other event handler: the operator sees the text, the loop goes on.
    if (Host* host = platform_.host()) host->ShowError(error.what(), FailureKind::kStepFailed);
  } catch (...) {
    if (Host* host = platform_.host()) {
      host->ShowError("Unknown error in a timer event", FailureKind::kStepFailed);
    }
  }
}

void THPVideoTimerThread::RunPending() {
  // A setter may have disabled the timer between the post and now.
  if (!PassCurrent()) return;
  switch (pending_) {
    case Delivery::kVideoTimer:
      DeliverVideoTimerEvent();
      break;
    case Delivery::kUpdate:
      DeliverUpdateEvent();
      break;
    case Delivery::kTimer:
      DeliverTimerEvent();
      break;
  }
}

void THPVideoTimerThread::DeliverVideoTimerEvent() {
  const double now = ElapsedNow();
  const bool late = DeliveredLate(now);
  if (late) summary_.CaughtUp(static_cast<double>(static_cast<Extended>(now) - args_.FrameSeconds));
  if (timer_.OnHighPrecisionVideoTimer) {
    VideoTimerEvent& event = refresh_event_;
    event.kind = VideoTimerEvent::Kind::kRefresh;
    event.seconds = late ? args_.FrameSeconds : now;
    event.boundary_seconds = args_.BoundarySeconds;
    event.previous_scan_line = args_.PreviousScanLine;
    event.scan_line = args_.ScanLine;
    event.period = args_.period;
    timer_.OnHighPrecisionVideoTimer(event);
  }
}

bool THPVideoTimerThread::DeliveredLate(double now) const {
  // Also an event found in time whose handler starts a frame or more after it: the handler
  // before it in the same pass ran that long.
  return args_.CaughtUp || static_cast<Extended>(now) - args_.FrameSeconds >= frame_period_s_;
}

void THPVideoTimerThread::DeliverUpdateEvent() {
  const double now = ElapsedNow();
  // The gap between updates is measured as the handlers ran: it shows the stall a catch-up hides.
  summary_.Update(now, args_.PeriodsLeft);
  if (timer_.OnHighPrecisionUpdate) {
    VideoTimerEvent& event = update_event_;
    event.kind = VideoTimerEvent::Kind::kUpdate;
    event.seconds = DeliveredLate(now) ? args_.FrameSeconds : now;
    event.previous_scan_line = args_.PreviousScanLine;
    event.scan_line = args_.ScanLine;
    event.periods_left = args_.PeriodsLeft;
    event.scan_seconds_difference = args_.ScanSecondsDifference;
    event.accuracy = args_.Accuracy;
    timer_.OnHighPrecisionUpdate(event);
  }
}

void THPVideoTimerThread::DeliverTimerEvent() {
  if (timer_.OnHighPrecisionTimer) {
    timer_.OnHighPrecisionTimer(current_seconds_,
                                static_cast<Extended>(current_seconds_) - last_tick_seconds_,
                                tick_number_);
  }
  last_tick_seconds_ = current_seconds_;
  tick_number_ += 1;
}

}  // namespace dualtask::timing
