#include "platform/qt/main_thread_dispatcher.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "core/futex_word.h"

namespace dualtask {

QtMainThreadDispatcher::QtMainThreadDispatcher(QObject* parent) : QObject(parent) {
  event_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (event_fd_ < 0) {
    throw std::runtime_error(std::string("The timer's hand-off to the main thread cannot start: ") +
                             std::strerror(errno));
  }
  notifier_ = std::make_unique<QSocketNotifier>(event_fd_, QSocketNotifier::Read, this);
  connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { OnWake(); });
}

QtMainThreadDispatcher::~QtMainThreadDispatcher() {
  AbandonPending();
  notifier_.reset();
  close(event_fd_);
}

void QtMainThreadDispatcher::Post(Routine routine, void* context) {
  routine_ = routine;
  context_ = context;
  done_.store(kWaiting, std::memory_order_relaxed);
  pending_.store(true, std::memory_order_release);
  const uint64_t one = 1;
  // The counter only saturates after 2^64 - 2 unread posts; a failed write cannot happen here.
  [[maybe_unused]] ssize_t written = write(event_fd_, &one, sizeof one);
}

void QtMainThreadDispatcher::WaitDone() {
  // A short spin catches a handler that is already running to its end; the main thread's own
  // wake-up takes longer than that, and a longer spin would be processor time the polling thread
  // is meant to sleep through (at real-time priority it could also hold off the main thread on a
  // single free core).
  for (int i = 0; i < 1000; ++i) {
    if (done_.load(std::memory_order_acquire) == kDone) return;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  WaitWhileEqual(done_, kWaiting);
}

void QtMainThreadDispatcher::AbandonPending() {
  if (pending_.exchange(false, std::memory_order_acq_rel)) {
    done_.store(kDone, std::memory_order_release);
    WakeOne(done_);
  }
}

void QtMainThreadDispatcher::OnWake() {
  uint64_t count = 0;
  [[maybe_unused]] ssize_t got = read(event_fd_, &count, sizeof count);
  if (!pending_.exchange(false, std::memory_order_acq_rel)) return;
  routine_(context_);
  done_.store(kDone, std::memory_order_release);
  WakeOne(done_);
}

}  // namespace dualtask
