// The polling thread between readings: it sleeps until shortly before the readings that matter
// and still sees every refresh, a long sleep never holds up disabling or ending the timer, and the
// refreshes that pass while the main thread is busy reach it in one hand-off.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "core/log.h"
#include "platform/display/clock_display.h"
#include "platform/qt/main_thread_dispatcher.h"
#include "support/fake_host.h"
#include "timing/hp_video_timer.h"
#include "timing/hp_video_timer_thread.h"
#include "timing/timer_platform.h"

namespace dualtask {
namespace {

// Forwards to a display and counts the pauses of a millisecond or more between readings.
class WatchedDisplay final : public timing::DisplayBackEnd {
 public:
  // `indexed` false: the frames' numbers are withheld, as from a back end that cannot count them.
  WatchedDisplay(std::unique_ptr<timing::DisplayBackEnd> inner, bool indexed)
      : inner_(std::move(inner)), indexed_(indexed) {}
  uint32_t MonitorFrequency() override { return inner_->MonitorFrequency(); }
  uint32_t ScanLine() override {
    const uint64_t now = timing::TimeStampCounter::MonotonicNanoseconds();
    if (last_ != 0 && now - last_ >= 1'000'000) pauses.fetch_add(1);
    last_ = now;
    return inner_->ScanLine();
  }
  std::optional<timing::FrameTiming> CurrentFrame() const override {
    auto frame = inner_->CurrentFrame();
    if (frame && !indexed_) frame->indexed = false;
    return frame;
  }
  std::atomic<int> pauses{0};

 private:
  std::unique_ptr<timing::DisplayBackEnd> inner_;
  bool indexed_;
  uint64_t last_ = 0;
};

// A display whose one frame lasts a thousand seconds: the thread sleeps as long as it may.
class EndlessFrame final : public timing::DisplayBackEnd {
 public:
  uint32_t MonitorFrequency() override { return 60; }
  uint32_t ScanLine() override { return 5; }
  std::optional<timing::FrameTiming> CurrentFrame() const override {
    return timing::FrameTiming{start_, 1'000'000'000'000ULL, 1000};
  }

 private:
  uint64_t start_ = timing::TimeStampCounter::MonotonicNanoseconds();
};

// Forwards to the Qt dispatcher and counts the hand-offs.
class CountingDispatcher final : public timing::MainThreadDispatcher {
 public:
  explicit CountingDispatcher(MainThreadDispatcher& inner) : inner_(inner) {}
  void Post(Routine routine, void* context) override {
    posts.fetch_add(1);
    inner_.Post(routine, context);
  }
  void WaitDone() override { inner_.WaitDone(); }
  void AbandonPending() override { inner_.AbandonPending(); }
  std::atomic<int> posts{0};

 private:
  MainThreadDispatcher& inner_;
};

class SleepingPlatform final : public timing::TimerPlatform {
 public:
  SleepingPlatform(timing::MainThreadDispatcher& dispatcher, Host& host,
                   std::function<std::unique_ptr<timing::DisplayBackEnd>()> make)
      : dispatcher_(dispatcher), host_(host), make_(std::move(make)) {}
  timing::ProcessorIdentification IdentifyProcessor() override { return {true, 0x10}; }
  timing::TimeStampCounter TimeStamp() override { return timing::TimeStampCounter::Monotonic(); }
  // The time base must run at the true rate here: missed frames are counted on it.
  bool PerformanceFrequency(int64_t& hz) override {
    hz = 1'000'000'000;
    return true;
  }
  int64_t PerformanceCounter() override {
    return static_cast<int64_t>(timing::TimeStampCounter::MonotonicNanoseconds());
  }
  uint32_t TickCount() override { return 0; }
  std::optional<std::map<std::string, std::string>> ProcessorSpeedValues() override {
    return std::nullopt;
  }
  bool SpinWait() override { return true; }
  std::unique_ptr<timing::DisplayBackEnd> CreateDisplay() override { return make_(); }
  timing::MainThreadDispatcher* Dispatcher() override { return &dispatcher_; }
  int64_t CurrentThreadId() override { return 0; }
  void ApplyThreadPriority(int64_t, timing::TThreadPriority) override {}
  Host* host() override { return &host_; }

 private:
  timing::MainThreadDispatcher& dispatcher_;
  Host& host_;
  std::function<std::unique_ptr<timing::DisplayBackEnd>()> make_;
};

class SleepingPoll : public ::testing::Test {
 protected:
  SleepingPoll() {
    ResetLogForTesting();
    if (QCoreApplication::instance() == nullptr) {
      app_ = std::make_unique<QCoreApplication>(argc_, argv_);
    }
    dispatcher_ = std::make_unique<QtMainThreadDispatcher>();
  }
  int argc_ = 1;
  char arg0_[8] = "test";
  char* argv_[2] = {arg0_, nullptr};
  std::unique_ptr<QCoreApplication> app_;
  test::FakeHost host_;
  std::unique_ptr<QtMainThreadDispatcher> dispatcher_;  // after the application
};

TEST_F(SleepingPoll, SeesEveryRefreshWithTheSameRulesWhileSleepingBetweenReadings) {
  // Counted by the frames' numbers (every refresh delivered, late ones caught up), and by the
  // beam's drop for a back end without them (a late wake-up may lose a refresh).
  for (const bool indexed : {true, false}) {
    SCOPED_TRACE(indexed ? "numbered frames" : "the beam's drop");
    ResetLogForTesting();
    WatchedDisplay* display = nullptr;
    SleepingPlatform platform(*dispatcher_, host_, [&] {
      auto made = std::make_unique<WatchedDisplay>(
          std::make_unique<display::ClockDisplay>(200, 1000, "clock at 200 Hz"), indexed);
      display = made.get();
      return made;
    });
    timing::THPVideoTimer timer(platform);
    timer.SetTimePeriod(0);
    timer.SetUpdateEventRefreshPeriods(2);
    timer.SetUpdateEventMinimumScanLine(600);
    struct Video {
      uint32_t previous, line;
    };
    struct Update {
      uint32_t line;
      int32_t periods_left;
    };
    std::vector<Video> video;
    double last_video_seconds = 0;
    std::vector<Update> updates;
    video.reserve(1000);
    updates.reserve(1000);
    timer.OnHighPrecisionVideoTimer = [&](const timing::VideoTimerEvent& e) {
      video.push_back({e.previous_scan_line, e.scan_line});
      last_video_seconds = static_cast<double>(e.seconds);
    };
    timer.OnHighPrecisionUpdate = [&](const timing::VideoTimerEvent& e) {
      updates.push_back({e.scan_line, e.periods_left});
    };

    timer.SetEnabled(true);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    while (std::chrono::steady_clock::now() < end) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const double seconds = timer.ElapsedSeconds();
    timer.SetEnabled(false);

    const timing::TimingSummary summary = timer.Summary();
    // The last boundary's event may have been dropped by the disabling.
    EXPECT_LE(summary.refreshes - video.size(), 1u);
    ASSERT_GT(video.size(), 10u);
    // Every frame up to the latest boundary was either seen or counted as missed (a loaded machine
    // may miss some). That boundary was read before its handler started (on a busy machine up to
    // a few hundred milliseconds before), and frames after it are not counted yet.
    const double counted = static_cast<double>(summary.refreshes + summary.missed);
    EXPECT_LE(counted, seconds * 200 + 2);
    EXPECT_GE(counted, (last_video_seconds - 0.5) * 200);
    // Caught up: refreshes that passed while the thread waited for the main thread; without frame
    // numbers only events handed over a frame or more after their reading (a loaded machine).
    EXPECT_LE(summary.caught_up, summary.refreshes);
    if (indexed) {
      EXPECT_EQ(summary.missed, 0u);
    } else {
      for (const Video& v : video) EXPECT_GT(v.previous, v.line + 100);
    }
    for (const Update& u : updates) {
      EXPECT_GE(u.line, 600u);
      EXPECT_LE(u.periods_left, 0);
    }
    // One update every second refresh, as long as the machine let the thread keep up. A loaded
    // machine delays updates, and a delayed update is counted as late instead of being repeated, so
    // fewer updates arrive, never more.
    EXPECT_LE(static_cast<double>(updates.size()), static_cast<double>(video.size()) / 2 + 3);
    if (summary.missed == 0 && summary.late_updates == 0) {
      EXPECT_NEAR(static_cast<double>(updates.size()), static_cast<double>(video.size()) / 2, 3);
    }
    // A thread that polled without pause would read every few microseconds; a sleeping one
    // pauses for milliseconds in nearly every frame it reads in time. Refreshes caught up were
    // not read one by one: a loaded machine's main thread took them late, all at once.
    EXPECT_GT(
        display->pauses.load(),
        static_cast<int>((video.size() - std::min<size_t>(summary.caught_up, video.size())) / 2));
  }
}

TEST_F(SleepingPoll, DisablingAndEndingDoNotWaitOutALongSleep) {
  SleepingPlatform platform(*dispatcher_, host_, [] { return std::make_unique<EndlessFrame>(); });
  auto timer = std::make_unique<timing::THPVideoTimer>(platform);
  timer->SetTimePeriod(0);
  timer->SetUpdateEventRefreshPeriods(2);
  timer->SetEnabled(true);
  // Let the thread fall asleep for the rest of its thousand-second frame.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  // Enabling again holds the thread still first; ending it joins it. Were either to wait for
  // the sleep to end, the test would run for a quarter of an hour.
  timer->SetEnabled(false);
  timer->SetEnabled(true);
  timer.reset();
  SUCCEED();
}

// The main thread stalls for twenty frames in the tenth refresh's handler. The refreshes that
// passed meanwhile come in order, each at its own frame's start, all in the one hand-off that
// follows (one per refresh would keep a busy main thread behind). A handler that disables the
// timer among them ends the delivery there, and the refreshes after it are not counted.
TEST_F(SleepingPoll, RefreshesThatPassedDuringAStallAreHandedOverAtOnce) {
  constexpr size_t kStalled = 10;
  constexpr double kPeriod = 0.005;
  for (const bool disable_among_them : {false, true}) {
    SCOPED_TRACE(disable_among_them ? "disabled by the fifth caught up" : "running on");
    ResetLogForTesting();
    CountingDispatcher counting(*dispatcher_);
    SleepingPlatform platform(counting, host_, [] {
      return std::make_unique<display::ClockDisplay>(200, 1000, "clock at 200 Hz");
    });
    timing::THPVideoTimer timer(platform);
    timer.SetTimePeriod(0);
    timer.SetUpdateEventRefreshPeriods(2);
    timer.SetUpdateEventMinimumScanLine(600);
    struct Seen {
      double seconds;
      int hand_off;
    };
    std::vector<Seen> video;
    video.reserve(1000);
    timer.OnHighPrecisionVideoTimer = [&](const timing::VideoTimerEvent& e) {
      video.push_back({static_cast<double>(e.seconds), counting.posts.load()});
      if (video.size() == kStalled) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (disable_among_them && video.size() == kStalled + 5) timer.SetEnabled(false);
    };
    timer.OnHighPrecisionUpdate = [](const timing::VideoTimerEvent&) {};

    timer.SetEnabled(true);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    while (std::chrono::steady_clock::now() < end) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    timer.SetEnabled(false);
    const timing::TimingSummary summary = timer.Summary();
    EXPECT_EQ(summary.missed, 0u);
    if (disable_among_them) {
      EXPECT_EQ(video.size(), kStalled + 5);
      EXPECT_EQ(summary.refreshes, kStalled + 5);
      continue;
    }
    // The stall's twenty frames and more (a loaded machine adds its own delays).
    ASSERT_GE(video.size(), kStalled + 20);
    EXPECT_GE(summary.caught_up, 15u);
    // The stalled refresh's own hand-off may have held a refresh or two after it (a loaded
    // machine's catch-up); the next hand-off holds at least fifteen of the stall's frames.
    size_t first = kStalled;
    while (first < video.size() && video[first].hand_off == video[kStalled - 1].hand_off) ++first;
    ASSERT_LE(first, kStalled + 4);
    const size_t last = first + 14;
    ASSERT_LT(last, video.size());
    EXPECT_EQ(video[first].hand_off, video[last].hand_off);
    for (size_t i = first + 1; i < last; ++i) {
      EXPECT_NEAR(video[i].seconds - video[i - 1].seconds, kPeriod, 1e-6) << "refresh " << i;
    }
  }
}

}  // namespace
}  // namespace dualtask
