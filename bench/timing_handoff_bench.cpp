// The deliver-and-wait hand-off against the floor of any two-thread wake-and-wait.
//
// BM_HandOff: the benchmark thread plays the polling thread; a second thread owns a Qt event loop
// with the dispatcher and plays the main thread. One iteration is a whole delivery: post, the
// routine runs there, the poster is released. BM_FutexPingPong: the same round trip with nothing
// but an atomic word and futex wait/notify on each side.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <atomic>
#include <memory>
#include <thread>

#include "core/futex_word.h"
#include "platform/qt/main_thread_dispatcher.h"

namespace {

QCoreApplication* EnsureApplication() {
  static int argc = 1;
  static char arg0[] = "dualtask-bench";
  static char* argv[] = {arg0, nullptr};
  if (QCoreApplication::instance() == nullptr) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QCoreApplication app(argc, argv);
  }
  return QCoreApplication::instance();
}

void BM_HandOff(benchmark::State& state) {
  EnsureApplication();
  std::atomic<dualtask::QtMainThreadDispatcher*> dispatcher{nullptr};
  std::atomic<QEventLoop*> loop{nullptr};
  std::thread main_thread([&] {
    QEventLoop event_loop;
    dualtask::QtMainThreadDispatcher owned;
    loop.store(&event_loop);
    dispatcher.store(&owned);
    event_loop.exec();
    dispatcher.store(nullptr);
  });
  while (dispatcher.load() == nullptr) std::this_thread::yield();
  auto routine = [](void* context) { benchmark::DoNotOptimize(context); };
  int context = 0;
  for (auto _ : state) {
    dispatcher.load()->DeliverAndWait(routine, &context);
  }
  QMetaObject::invokeMethod(
      loop.load(), [l = loop.load()] { l->quit(); }, Qt::QueuedConnection);
  main_thread.join();
}
BENCHMARK(BM_HandOff)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

// A wait as the C++ library's std::atomic::wait makes it (a few relaxed spins, a few yields, then
// the futex), but on the futex directly: the library's own can lose a wake-up under this
// ping-pong (core/futex_word.h), which hung this benchmark now and then.
void LibraryStyleWait(const std::atomic<uint32_t>& word, uint32_t while_value) {
  for (int i = 0; i < 16; ++i) {
    if (word.load(std::memory_order_acquire) != while_value) return;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  for (int i = 0; i < 12; ++i) {
    if (word.load(std::memory_order_acquire) != while_value) return;
    std::this_thread::yield();
  }
  dualtask::WaitWhileEqual(word, while_value);
}

void BM_FutexPingPong(benchmark::State& state) {
  std::atomic<uint32_t> ping{0};
  std::atomic<uint32_t> pong{0};
  std::atomic<bool> stop{false};
  std::thread partner([&] {
    uint32_t seen = 0;
    for (;;) {
      LibraryStyleWait(ping, seen);
      seen = ping.load(std::memory_order_acquire);
      if (stop.load(std::memory_order_acquire)) return;
      pong.store(seen, std::memory_order_release);
      dualtask::WakeOne(pong);
    }
  });
  uint32_t round = 0;
  for (auto _ : state) {
    ++round;
    ping.store(round, std::memory_order_release);
    dualtask::WakeOne(ping);
    LibraryStyleWait(pong, round - 1);
  }
  stop.store(true, std::memory_order_release);
  ping.store(round + 1, std::memory_order_release);
  dualtask::WakeOne(ping);
  partner.join();
}
BENCHMARK(BM_FutexPingPong)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
