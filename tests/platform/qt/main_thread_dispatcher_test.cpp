// The polling thread with the Qt hand-off: deliveries on the main thread while the polling thread
// waits, disabling and re-enabling from handlers, and ending while a delivery is queued.
// Run these under ThreadSanitizer too (docs/timing.md).

#include "platform/qt/main_thread_dispatcher.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/log.h"
#include "support/fake_host.h"
#include "timing/hp_video_timer.h"
#include "timing/timer_platform.h"

namespace dualtask {
namespace {

using timing::TThreadPriority;

// A beam that moves one line per read, so frames pass as fast as the polling thread reads.
class SteppingDisplay final : public timing::DisplayBackEnd {
 public:
  SteppingDisplay(std::atomic<bool>& in_handler, std::atomic<int>& overlaps)
      : in_handler_(in_handler), overlaps_(overlaps) {}
  uint32_t MonitorFrequency() override { return 60; }
  uint32_t ScanLine() override {
    if (in_handler_.load()) overlaps_.fetch_add(1);
    line_ = (line_ + 1) % 400;
    return line_;
  }

 private:
  std::atomic<bool>& in_handler_;
  std::atomic<int>& overlaps_;
  uint32_t line_ = 0;
};

// Forwards to the Qt dispatcher and tells the test when a delivery has been queued.
class WatchedDispatcher final : public timing::MainThreadDispatcher {
 public:
  explicit WatchedDispatcher(MainThreadDispatcher& inner) : inner_(inner) {}
  void Post(Routine routine, void* context) override {
    inner_.Post(routine, context);
    posts.fetch_add(1);
  }
  void WaitDone() override { inner_.WaitDone(); }
  void AbandonPending() override { inner_.AbandonPending(); }
  std::atomic<int> posts{0};

 private:
  MainThreadDispatcher& inner_;
};

class ThreadedPlatform final : public timing::TimerPlatform {
 public:
  ThreadedPlatform(timing::MainThreadDispatcher& dispatcher, Host& host)
      : dispatcher_(dispatcher), host_(host) {}
  timing::ProcessorIdentification IdentifyProcessor() override { return {true, 0x10}; }
  timing::TimeStampCounter TimeStamp() override { return timing::TimeStampCounter::Monotonic(); }
  // A performance counter a thousand times fast keeps the calibration to a millisecond.
  bool PerformanceFrequency(int64_t& hz) override {
    hz = 1'000'000'000;
    return true;
  }
  int64_t PerformanceCounter() override {
    return static_cast<int64_t>(timing::TimeStampCounter::MonotonicNanoseconds() * 1000);
  }
  uint32_t TickCount() override { return 0; }
  std::optional<std::map<std::string, std::string>> ProcessorSpeedValues() override {
    return std::nullopt;
  }
  bool SpinWait() override { return true; }
  std::unique_ptr<timing::DisplayBackEnd> CreateDisplay() override {
    return std::make_unique<SteppingDisplay>(in_handler, overlaps);
  }
  timing::MainThreadDispatcher* Dispatcher() override { return &dispatcher_; }
  int64_t CurrentThreadId() override { return 7; }
  void ApplyThreadPriority(int64_t thread_id, TThreadPriority priority) override {
    std::lock_guard lock(mutex);
    priorities.emplace_back(thread_id, priority);
  }
  Host* host() override { return &host_; }

  std::atomic<bool> in_handler{false};
  std::atomic<int> overlaps{0};
  std::mutex mutex;
  std::vector<std::pair<int64_t, TThreadPriority>> priorities;

 private:
  timing::MainThreadDispatcher& dispatcher_;
  Host& host_;
};

class ThreadedTimer : public ::testing::Test {
 protected:
  ThreadedTimer() {
    ResetLogForTesting();
    if (QCoreApplication::instance() == nullptr) {
      app_ = std::make_unique<QCoreApplication>(argc_, argv_);
    }
    qt_dispatcher_ = std::make_unique<QtMainThreadDispatcher>();
    watched_ = std::make_unique<WatchedDispatcher>(*qt_dispatcher_);
    platform_ = std::make_unique<ThreadedPlatform>(*watched_, host_);
    timer_ = std::make_unique<timing::THPVideoTimer>(*platform_);
    timer_->SetTimePeriod(0);
    timer_->SetUpdateEventRefreshPeriods(1);
    timer_->OnHighPrecisionVideoTimer = [this](auto...) { Handle(video_, on_video_); };
    timer_->OnHighPrecisionUpdate = [this](auto...) { Handle(updates_, on_update_); };
  }

  // Every handler checks it runs on the main thread while the polling thread reads nothing.
  void Handle(int& count, const std::function<void()>& action) {
    platform_->in_handler.store(true);
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) ++wrong_thread_;
    ++count;
    if (action) action();
    platform_->in_handler.store(false);
  }

  // Runs the main thread's event loop until `done` or a generous deadline.
  bool ProcessUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
  }

  // Lets queued deliveries run; any that were still due show up in the counters.
  void Drain() {
    for (int i = 0; i < 50; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }

  int argc_ = 1;
  char arg0_[8] = "test";
  char* argv_[2] = {arg0_, nullptr};
  std::unique_ptr<QCoreApplication> app_;
  test::FakeHost host_;
  std::unique_ptr<QtMainThreadDispatcher> qt_dispatcher_;
  std::unique_ptr<WatchedDispatcher> watched_;
  std::unique_ptr<ThreadedPlatform> platform_;
  std::unique_ptr<timing::THPVideoTimer> timer_;
  int video_ = 0;
  int updates_ = 0;
  int wrong_thread_ = 0;
  std::function<void()> on_video_;
  std::function<void()> on_update_;
};

TEST_F(ThreadedTimer, DeliversOnTheMainThreadWhileThePollingThreadWaits) {
  timer_->SetEnabled(true);
  ASSERT_TRUE(ProcessUntil([&] { return video_ >= 200 && updates_ >= 200; }));
  timer_->SetEnabled(false);
  Drain();
  const int video = video_;
  Drain();
  EXPECT_EQ(video_, video) << "events after disabling";
  EXPECT_EQ(wrong_thread_, 0);
  EXPECT_EQ(platform_->overlaps.load(), 0);
  ASSERT_FALSE(platform_->priorities.empty());
  EXPECT_EQ(platform_->priorities[0], std::make_pair(int64_t{7}, TThreadPriority::tpLowest));
  timer_->SetThreadPriority(TThreadPriority::tpIdle);
  EXPECT_EQ(platform_->priorities.back().second, TThreadPriority::tpIdle);
}

TEST_F(ThreadedTimer, HandlerThatDisablesGetsNothingMoreNotEvenFromItsPass) {
  on_video_ = [this] { timer_->SetEnabled(false); };
  timer_->SetEnabled(true);
  ASSERT_TRUE(ProcessUntil([&] { return video_ >= 1; }));
  Drain();
  EXPECT_EQ(video_, 1);
  EXPECT_EQ(updates_, 0);  // due in the same pass as the video event
}

TEST_F(ThreadedTimer, HandlerCanEndARunAndStartTheNext) {
  int runs = 0;
  on_video_ = [&] {
    if (video_ % 50 == 0 && runs < 5) {
      ++runs;
      timer_->SetEnabled(false);
      timer_->SetEnabled(true);
    }
  };
  timer_->SetEnabled(true);
  ASSERT_TRUE(ProcessUntil([&] { return video_ >= 400; }));
  timer_->SetEnabled(false);
  Drain();
  EXPECT_EQ(runs, 5);
  // Each restart dropped its pass's update; everything else arrived.
  EXPECT_GE(updates_, video_ - 5 - 1);
  EXPECT_EQ(wrong_thread_, 0);
  EXPECT_EQ(platform_->overlaps.load(), 0);
}

TEST_F(ThreadedTimer, EnablingAgainFromOutsideAHandlerHoldsTheLoopStill) {
  for (int i = 0; i < 30; ++i) {
    timer_->SetEnabled(true);
    const int target = video_ + 3;
    ASSERT_TRUE(ProcessUntil([&] { return video_ >= target; }));
    if (i % 2 == 0) timer_->SetEnabled(false);
  }
  timer_->SetEnabled(false);
  EXPECT_EQ(platform_->overlaps.load(), 0);
}

TEST_F(ThreadedTimer, EndsWhileADeliveryIsQueued) {
  timer_->SetEnabled(true);
  // The main thread processes no events: the first delivery stays queued.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (watched_->posts.load() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  ASSERT_EQ(watched_->posts.load(), 1);
  timer_.reset();  // must not hang
  Drain();
  EXPECT_EQ(video_, 0);
}

TEST_F(ThreadedTimer, HandlerExceptionIsShownAndTheLoopGoesOn) {
  on_video_ = [this] {
    if (video_ == 1) throw std::runtime_error("handler failed");
  };
  timer_->SetEnabled(true);
  ASSERT_TRUE(ProcessUntil([&] { return video_ >= 5; }));
  timer_->SetEnabled(false);
  ASSERT_EQ(host_.errors.size(), 1u);
  EXPECT_EQ(host_.errors[0], "handler failed");
}

// The dispatcher alone: a routine posted from another thread runs on the main thread, and an
// abandoned routine never runs.
TEST(QtMainThreadDispatcher, RunsRoutinesOnItsThreadAndAbandonsQueuedOnes) {
  int argc = 1;
  char arg0[] = "test";
  char* argv[] = {arg0, nullptr};
  std::unique_ptr<QCoreApplication> app;
  if (QCoreApplication::instance() == nullptr) app = std::make_unique<QCoreApplication>(argc, argv);
  QtMainThreadDispatcher dispatcher;
  struct Job {
    std::atomic<bool> ran{false};
    QThread* thread = nullptr;
  } job;
  auto routine = [](void* context) {
    auto* j = static_cast<Job*>(context);
    j->thread = QThread::currentThread();
    j->ran.store(true);
  };
  std::atomic<bool> returned{false};
  std::thread poster([&] {
    dispatcher.DeliverAndWait(routine, &job);
    returned.store(true);
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!returned.load() && std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  poster.join();
  EXPECT_TRUE(job.ran.load());
  EXPECT_EQ(job.thread, QCoreApplication::instance()->thread());

  Job abandoned;
  std::atomic<bool> posted{false};
  std::thread waiter([&] {
    dispatcher.Post(routine, &abandoned);
    posted.store(true);
    dispatcher.WaitDone();
  });
  // Without event processing the routine cannot start; abandoning releases the waiter.
  while (!posted.load()) std::this_thread::yield();
  dispatcher.AbandonPending();
  waiter.join();
  QCoreApplication::processEvents();
  EXPECT_FALSE(abandoned.ran.load());
}

}  // namespace
}  // namespace dualtask
