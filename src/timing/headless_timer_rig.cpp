#include "timing/headless_timer_rig.h"

#include <algorithm>
#include <cmath>

#include "timing/hp_video_timer_thread.h"

namespace dualtask::timing {

namespace {
using u128 = unsigned __int128;

// floor(ticks * 1e9 / tps) in 64-bit steps (the remainder times 1e9 stays below 2^64 for any rate
// up to 18 GHz): the same value as the 128-bit product, read on every pass at a fraction of its
// cost.
uint64_t TicksToNs(uint64_t ticks, uint64_t tps) {
  return ticks / tps * 1'000'000'000u + ticks % tps * 1'000'000'000u / tps;
}

}  // namespace

void VirtualClock::AdvanceSeconds(long double seconds) {
  AdvanceTicks(
      static_cast<uint64_t>(std::llround(seconds * static_cast<long double>(ticks_per_second_))));
}

uint64_t VirtualClock::Nanoseconds() const {
  return TicksToNs(Ticks(), ticks_per_second_);
}

SimulatedDisplay::SimulatedDisplay(VirtualClock& clock, uint32_t hz, uint32_t lines)
    : clock_(clock),
      hz_(hz == 0 ? 1 : hz),
      lines_(lines == 0 ? 1 : lines),
      reported_hz_(hz),
      second_in_frames_(Divide(clock.ticks_per_second(), hz_)),
      ns_(clock.ticks_per_second()) {}

// 64-bit arithmetic throughout: ticks x Hz stays below 2^64 for 70 days of virtual time at 3 GHz
// and 1000 Hz, and native divisions keep a pass cheap.
uint64_t SimulatedDisplay::FrameAt(uint64_t ticks) const {
  return ticks * hz_ / clock_.ticks_per_second();
}

uint32_t SimulatedDisplay::LineAt(uint64_t ticks) const {
  const uint64_t tps = clock_.ticks_per_second();
  return static_cast<uint32_t>((ticks * hz_) % tps * lines_ / tps);
}

uint64_t SimulatedDisplay::TimeOfLine(uint64_t frame, uint32_t line) const {
  const uint64_t tps = clock_.ticks_per_second();
  const uint64_t offset = (static_cast<uint64_t>(line) * tps + lines_ - 1) / lines_;
  return (frame * tps + offset + hz_ - 1) / hz_;
}

uint64_t SimulatedDisplay::FrameStart(uint64_t frame) const {
  // The frame read last and the one after it are known from LatestFrame.
  if (latest_known_ && frame == latest_.index + 1) return latest_end_ticks_;
  if (latest_known_ && frame == latest_.index) return latest_start_ticks_;
  return RoundedUp(FrameStartDivision(frame));
}

Division SimulatedDisplay::FrameStartDivision(uint64_t frame) const {
  if (latest_known_ && frame == latest_.index) return latest_start_frame_;
  if (latest_known_ && frame == latest_.index + 1) return latest_end_frame_;
  return Divide(frame * clock_.ticks_per_second(), hz_);
}

uint64_t SimulatedDisplay::NextReading(uint64_t ticks) const {
  const uint64_t frame = FrameAt(ticks);
  const uint32_t line = LineAt(ticks);
  if (events_only_) {
    if (watched_line_ > line && watched_line_ < lines_) return TimeOfLine(frame, watched_line_);
    return TimeOfLine(frame + 1, 0);
  }
  // The scheduled lines are floor(i * lines / n); the first one past the current line.
  const uint64_t n = readings_per_frame_;
  uint64_t i = static_cast<uint64_t>(line) * n / lines_;
  while (i < n && i * lines_ / n <= line) ++i;
  uint64_t next_line = i < n ? i * lines_ / n : lines_;
  if (watched_line_ > line && watched_line_ < next_line) next_line = watched_line_;
  if (next_line >= lines_) return TimeOfLine(frame + 1, 0);
  return TimeOfLine(frame, static_cast<uint32_t>(next_line));
}

uint32_t SimulatedDisplay::Read() {
  // The jump to the next due reading lands on a known frame and line: while the clock stands
  // where the latest reading left it, neither needs working out again. (A line lasts more ticks
  // than a frame has lines, so the tick TimeOfLine gives lies on that line of that frame.)
  if (events_only_ && delays_.empty() && read_known_ && clock_.Ticks() == last_read_ticks_ &&
      static_cast<uint64_t>(hz_) * lines_ * 2 < clock_.ticks_per_second()) {
    const bool to_watched = watched_line_ > read_line_ && watched_line_ < lines_;
    read_frame_ += to_watched ? 0 : 1;
    read_line_ = to_watched ? watched_line_ : 0;
    // TimeOfLine with the watched line's offset into its frame kept from its reading before (a
    // frame's start needs none).
    if (to_watched && read_line_ != offset_line_) {
      offset_line_ = read_line_;
      const uint64_t offset_ticks =
          (static_cast<uint64_t>(read_line_) * clock_.ticks_per_second() + lines_ - 1) / lines_;
      offset_in_frames_ = Divide(offset_ticks, hz_);
    }
    last_read_ticks_ =
        to_watched
            ? RoundedUp(AddDivisions(FrameStartDivision(read_frame_), offset_in_frames_, hz_))
            : FrameStart(read_frame_);
    clock_.SetTicks(last_read_ticks_);
    return read_line_;
  }
  if (jump_) {
    uint64_t next = NextReading(clock_.Ticks());
    const uint64_t frame = FrameAt(next);
    for (auto it = delays_.begin(); it != delays_.end(); ++it) {
      if (it->frame > frame) continue;
      next = std::max(next, TimeOfLine(it->frame + it->frames_late, it->line));
      delays_.erase(it);
      break;
    }
    clock_.SetTicks(next);
  }
  last_read_ticks_ = clock_.Ticks();
  read_frame_ = FrameAt(last_read_ticks_);
  read_line_ = LineAt(last_read_ticks_);
  read_known_ = true;
  return read_line_;
}

std::optional<FrameTiming> SimulatedDisplay::LatestFrame() const {
  const uint64_t tps = clock_.ticks_per_second();
  const uint64_t frame = read_known_ ? read_frame_ : FrameAt(last_read_ticks_);
  // A frame is read once or twice or more: its bounds are worked out once. Reading only the events,
  // the frame is mostly the one after the latest, which began where that one ended, and read at
  // its start (the divisions are a good part of such a reading).
  if (!latest_known_ || latest_.index != frame) {
    if (events_only_ && latest_known_ && frame == latest_.index + 1) {
      latest_start_frame_ = latest_end_frame_;
      latest_start_ticks_ = latest_end_ticks_;
      latest_start_ns_ = latest_end_ns_;
    } else {
      latest_start_frame_ = Divide(frame * tps, hz_);
      latest_start_ticks_ = RoundedUp(latest_start_frame_);
      latest_start_ns_ = ns_.At(latest_start_ticks_);
    }
    // The next frame's start: its numerator is one second of ticks on.
    latest_end_frame_ = AddDivisions(latest_start_frame_, second_in_frames_, hz_);
    latest_end_ticks_ = RoundedUp(latest_end_frame_);
    latest_end_ns_ = ns_.After(latest_start_ns_, latest_end_ticks_ - latest_start_ticks_);
    latest_.start_ns = latest_start_ns_.quotient;
    latest_.period_ns = latest_end_ns_.quotient - latest_.start_ns;
    latest_.lines = lines_;
    latest_.index = frame;
    latest_known_ = true;
  }
  // Made in the caller's optional, field by field: a copy of the whole would read in wide moves
  // what the narrow stores above have only just written, and wait for them at every reading.
  std::optional<FrameTiming> made(std::in_place);
  FrameTiming& timing = *made;
  timing.start_ns = latest_.start_ns;
  timing.period_ns = latest_.period_ns;
  timing.lines = latest_.lines;
  timing.index = latest_.index;
  timing.indexed = indexed_;
  if (last_read_ticks_ == latest_start_ticks_) {
    timing.read_ns = latest_.start_ns;
  } else if (last_read_ticks_ > latest_start_ticks_ &&
             last_read_ticks_ - latest_start_ticks_ < tps) {
    timing.read_ns = ns_.After(latest_start_ns_, last_read_ticks_ - latest_start_ticks_).quotient;
  } else {
    timing.read_ns = TicksToNs(last_read_ticks_, tps);
  }
  return made;
}

void SimulatedDisplay::DelayReading(uint64_t frame, uint64_t frames_late, uint32_t line) {
  delays_.push_back({frame, frames_late, line});
}

namespace {

// Holds no state of its own: handles made from one rig share its display, with the same clock,
// delays and last reading.
class SimulatedDisplayHandle final : public DisplayBackEnd {
 public:
  explicit SimulatedDisplayHandle(SimulatedDisplay& display) : display_(display) {}
  uint32_t MonitorFrequency() override { return display_.reported_hz(); }
  uint32_t ScanLine() override { return display_.Read(); }
  std::optional<FrameTiming> CurrentFrame() const override { return display_.LatestFrame(); }

 private:
  SimulatedDisplay& display_;
};

}  // namespace

class HeadlessTimerRig::Platform final : public TimerPlatform {
 public:
  explicit Platform(HeadlessTimerRig& rig) : rig_(rig) {}

  ProcessorIdentification IdentifyProcessor() override {
    ProcessorIdentification id;
    id.cpu_id_present = rig_.cpu_id_present_;
    id.feature_flags = rig_.time_stamp_present_ ? 0x10u : 0u;
    return id;
  }
  TimeStampCounter TimeStamp() override { return TimeStampCounter::Virtual(rig_.clock_.counter()); }
  bool PerformanceFrequency(int64_t& counts_per_second) override {
    if (!rig_.performance_counter_present_) return false;
    counts_per_second = 1'000'000'000;
    return true;
  }
  int64_t PerformanceCounter() override { return static_cast<int64_t>(rig_.clock_.Nanoseconds()); }
  uint32_t TickCount() override {
    return static_cast<uint32_t>(rig_.clock_.Nanoseconds() / 1'000'000u);
  }
  std::optional<std::map<std::string, std::string>> ProcessorSpeedValues() override {
    return rig_.processor_speed_values_;
  }
  bool SpinWait() override {
    rig_.clock_.AdvanceTicks(rig_.SpinTicks());
    return rig_.clock_.Ticks() < rig_.spin_limit_;
  }
  void WaitForCounter(int64_t target) override {
    if (!rig_.jump_to_events_) {
      TimerPlatform::WaitForCounter(target);
      return;
    }
    // The calibration's second of spinning in one step, to the very tick the rounds would end on.
    VirtualClock& clock = rig_.clock_;
    if (target <= 0 || static_cast<int64_t>(clock.Nanoseconds()) >= target) return;
    const uint64_t tps = clock.ticks_per_second();
    const auto first =
        static_cast<uint64_t>((static_cast<u128>(target) * tps + 999'999'999u) / 1'000'000'000u);
    const uint64_t step = rig_.SpinTicks();
    const uint64_t rounds = (first - clock.Ticks() + step - 1) / step;
    clock.AdvanceTicks(rounds * step);
  }
  std::unique_ptr<DisplayBackEnd> CreateDisplay() override {
    if (!rig_.display_failure_.empty()) throw DisplayError(rig_.display_failure_);
    return std::make_unique<SimulatedDisplayHandle>(rig_.display_);
  }
  MainThreadDispatcher* Dispatcher() override { return nullptr; }
  int64_t CurrentThreadId() override { return 0; }
  void ApplyThreadPriority(int64_t, TThreadPriority) override {}  // there is no thread
  Host* host() override { return rig_.host_; }

 private:
  HeadlessTimerRig& rig_;
};

HeadlessTimerRig::HeadlessTimerRig(uint32_t hz, uint32_t lines, Host* host,
                                   uint64_t ticks_per_second)
    : clock_(ticks_per_second),
      display_(clock_, hz, lines),
      host_(host),
      frame_ticks_(std::max<uint64_t>(1, ticks_per_second / display_.hz())),
      processor_speed_values_(std::map<std::string, std::string>{{"~MHz", "3000"}}),
      platform_(std::make_unique<Platform>(*this)) {}

// Defined here because Platform is a complete type only in this source file, and deleting it needs
// the full type.
HeadlessTimerRig::~HeadlessTimerRig() = default;

TimerPlatform& HeadlessTimerRig::platform() {
  return *platform_;
}

uint64_t HeadlessTimerRig::SpinTicks() const {
  return std::max<uint64_t>(1, static_cast<uint64_t>(static_cast<u128>(spin_ns_) *
                                                     clock_.ticks_per_second() / 1'000'000'000u));
}

void HeadlessTimerRig::set_poll_interval_ns(uint64_t ns) {
  poll_interval_ns_ = ns;
  // An interval of 0 lets each display reading jump to the next point of interest; any other
  // interval leaves the clock to fixed steps.
  display_.set_jump(ns == 0);
}

bool HeadlessTimerRig::Drive(THPVideoTimer& timer, uint64_t end_ticks,
                             const std::function<bool()>* done) {
  const uint64_t frame_ticks = frame_ticks_;
  const uint64_t poll_ticks =
      poll_interval_ns_ == 0
          ? frame_ticks
          : std::max<uint64_t>(1,
                               static_cast<uint64_t>(static_cast<u128>(poll_interval_ns_) *
                                                     clock_.ticks_per_second() / 1'000'000'000u));
  // A periodic wait gives up at the end of the drive; the next drive's pass takes it up again.
  struct Limit {
    uint64_t& limit;
    ~Limit() { limit = UINT64_MAX; }
  } limit{spin_limit_};
  spin_limit_ = end_ticks;
  while (clock_.Ticks() < end_ticks) {
    if (done != nullptr && (*done)()) return true;
    const uint64_t before = clock_.Ticks();
    if (timer.Enabled()) {
      // Frames counted by the beam's drop need the readings in between to see it.
      const bool events_only =
          jump_to_events_ && display_.indexed() && poll_interval_ns_ == 0 && !clock_moved_in_pass_;
      display_.set_events_only(events_only);
      display_.set_watched_line(!events_only || timer.Thread().UpdateWaitsForLine()
                                    ? timer.UpdateEventMinimumScanLine()
                                    : 0);
      timer.PollOnce();
      clock_moved_in_pass_ = clock_.Ticks() != display_.last_read_ticks();
    }
    if (clock_.Ticks() == before) {
      // Nothing in the pass moved the clock: the timer is disabled, has no display, or reads
      // without jumping.
      if (!timer.Enabled() && done == nullptr) {
        clock_.SetTicks(end_ticks);
      } else {
        clock_.SetTicks(std::min(end_ticks, before + (timer.Enabled() ? poll_ticks : frame_ticks)));
      }
    }
  }
  return done != nullptr && (*done)();
}

void HeadlessTimerRig::RunFor(THPVideoTimer& timer, double seconds) {
  const uint64_t ticks = static_cast<uint64_t>(
      std::llround(static_cast<long double>(seconds) * clock_.ticks_per_second()));
  Drive(timer, clock_.Ticks() + ticks, nullptr);
}

bool HeadlessTimerRig::RunUntil(THPVideoTimer& timer, const std::function<bool()>& done,
                                double max_seconds) {
  const uint64_t ticks = static_cast<uint64_t>(
      std::llround(static_cast<long double>(max_seconds) * clock_.ticks_per_second()));
  // False means that max_seconds of virtual time ran out with the condition still unmet.
  return Drive(timer, clock_.Ticks() + ticks, &done);
}

void HeadlessTimerRig::RunFrames(THPVideoTimer& timer, uint64_t frames) {
  const uint64_t end = display_.FrameStart(display_.FrameNow() + frames);
  Drive(timer, end, nullptr);
}

}  // namespace dualtask::timing
