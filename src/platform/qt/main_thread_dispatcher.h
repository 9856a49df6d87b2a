#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <atomic>
#include <cstdint>
#include <memory>

#include "timing/timer_platform.h"

namespace dualtask {

// Runs the video timer's deliveries on the thread this object lives on (create it on the main
// thread, before the timer) while the polling thread waits.
//
// The wake-up is an eventfd watched by a QSocketNotifier, so posting allocates nothing (a posted
// QEvent would be allocated per refresh); the wait is a futex on an atomic word. Deliveries run in
// nested event loops too (a modal dialog), as the platform's synchronise call did.
class QtMainThreadDispatcher final : public QObject, public timing::MainThreadDispatcher {
  Q_OBJECT

 public:
  explicit QtMainThreadDispatcher(QObject* parent = nullptr);
  ~QtMainThreadDispatcher() override;

  void Post(Routine routine, void* context) override;
  void WaitDone() override;
  void AbandonPending() override;

 private:
  void OnWake();

  enum : uint32_t { kWaiting = 0, kDone = 1 };
  int event_fd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
  // Written by the poster before `pending_` is released; read by whoever takes the job.
  Routine routine_ = nullptr;
  void* context_ = nullptr;
  std::atomic<bool> pending_{false};
  std::atomic<uint32_t> done_{kDone};
};

}  // namespace dualtask
