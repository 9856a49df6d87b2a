// Key answers: from the moment a key is pressed to the answer being registered, timed by the
// X server's stamp against timed when handled, on an idle and on a loaded main thread, beside the
// floor of the stamps themselves.
//
// One iteration is one key. The benchmark thread plays the X server: it reads the monotonic clock
// (the press), stamps a key event with that clock's whole milliseconds, as the X server does, and
// posts it to a Qt event loop on another thread (the main thread), as the window system's events
// reach the window. There the event goes the window's way: its stamp is put on the monotonic
// clock (ServerTimeMapping, what the window's InputEventStamps does on X) and then on the run
// clock (ToRunClock), where the session registers the answer. Idle: the loop waits for events.
// Loaded: it works in 4 ms slices between looks at its queue (a paint, a long handler), and two
// more threads keep the processors busy. Counters, in microseconds per key (means, and the 99th
// percentiles):
//   handled_delay_us      press to handling: the error of timing an answer when handled;
//   stamped_error_us      |registered time - press|: the error left with the stamp;
//   floor_us              the same for a key registered at the very moment it was pressed (the
//                         same stamp, the same conversion, no hand-over): what millisecond stamps
//                         allow at best. A stamp is the middle of its millisecond, and one that
//                         lies after the handling counts as handled then, so a key handled within
//                         its own millisecond can come out closer than a late one;
//   stamped_over_floor    stamped_error_us / floor_us (1: the hand-over adds nothing);
//   stamped_over_handled  stamped_error_us / handled_delay_us.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include "core/response_stamp.h"
#include "platform/input/server_time_mapping.h"

namespace {

using dualtask::MonotonicNowNs;
using dualtask::ResponseStamp;
using dualtask::input::ServerTimeMapping;

void EnsureGuiApplication() {
  if (QCoreApplication::instance() != nullptr) return;
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "dualtask-bench";
  static char* argv[] = {name, nullptr};
  new QGuiApplication(argc, argv);
}

void Spin(std::chrono::microseconds length) {
  const auto until = std::chrono::steady_clock::now() + length;
  while (std::chrono::steady_clock::now() < until) {
  }
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

double Mean(const std::vector<double>& values) {
  double sum = 0;
  for (const double value : values) sum += value;
  return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

// The window's key path, without the window: stamps each key and registers it on the run clock.
class KeyReceiver final : public QObject {
 public:
  explicit KeyReceiver(int64_t run_start_ns) : run_start_ns_(run_start_ns) {}

  std::atomic<uint64_t> handled{0};
  std::atomic<int64_t> handled_ns{0};
  std::atomic<double> registered_s{0};

  bool event(QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return QObject::event(event);
    const auto& key = static_cast<const QKeyEvent&>(*event);
    const int64_t now = MonotonicNowNs();
    const ResponseStamp stamp = mapping_.Map(static_cast<uint32_t>(key.timestamp()), now);
    const double run_now = static_cast<double>(now - run_start_ns_) / 1e9;
    registered_s.store(dualtask::ToRunClock(stamp, now, run_now).seconds);
    handled_ns.store(now);
    handled.fetch_add(1);
    return true;
  }

 private:
  int64_t run_start_ns_;
  ServerTimeMapping mapping_;
};

void BM_KeyAnswerTiming(benchmark::State& state) {
  EnsureGuiApplication();
  const bool loaded = state.range(0) != 0;
  const int64_t run_start_ns = MonotonicNowNs();
  std::atomic<KeyReceiver*> receiver{nullptr};
  std::atomic<QEventLoop*> loop{nullptr};
  std::atomic<bool> stop{false};
  std::thread main_thread([&] {
    QEventLoop event_loop;
    KeyReceiver owned(run_start_ns);
    // A timer of no interval fires whenever the loop has nothing else to do: the loop is never
    // idle for longer than one slice.
    QTimer work;
    if (loaded) {
      QObject::connect(&work, &QTimer::timeout, [] { Spin(std::chrono::microseconds(4000)); });
      work.start(0);
    }
    loop.store(&event_loop);
    receiver.store(&owned);
    event_loop.exec();
    receiver.store(nullptr);
  });
  while (receiver.load() == nullptr) std::this_thread::yield();
  std::vector<std::thread> hogs;
  if (loaded) {
    for (int i = 0; i < 2; ++i) {
      hogs.emplace_back([&] {
        while (!stop.load()) Spin(std::chrono::microseconds(1000));
      });
    }
  }

  KeyReceiver& keys = *receiver.load();
  ServerTimeMapping floor_mapping;
  std::vector<double> handled_delays;
  std::vector<double> stamped_errors;
  std::vector<double> floors;
  for (auto _ : state) {
    const uint64_t before = keys.handled.load();
    const int64_t pressed = MonotonicNowNs();
    const auto server_ms = static_cast<uint32_t>(pressed / 1'000'000);
    auto* event = new QKeyEvent(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    event->setTimestamp(server_ms);
    QCoreApplication::postEvent(&keys, event);
    while (keys.handled.load() == before) std::this_thread::yield();
    const double press_s = static_cast<double>(pressed - run_start_ns) / 1e9;
    handled_delays.push_back(static_cast<double>(keys.handled_ns.load() - pressed) / 1e3);
    stamped_errors.push_back(std::fabs(keys.registered_s.load() - press_s) * 1e6);
    const ResponseStamp at_press = floor_mapping.Map(server_ms, pressed);
    floors.push_back(std::fabs(dualtask::ToRunClock(at_press, pressed, press_s).seconds - press_s) *
                     1e6);
    // Keys come at no fixed phase of the main thread's work.
    std::this_thread::sleep_for(
        std::chrono::microseconds(300 + (handled_delays.size() * 737) % 3000));
  }
  stop.store(true);
  QMetaObject::invokeMethod(
      loop.load(), [l = loop.load()] { l->quit(); }, Qt::QueuedConnection);
  main_thread.join();
  for (std::thread& hog : hogs) hog.join();

  const double handled = Mean(handled_delays);
  const double stamped = Mean(stamped_errors);
  const double floor = Mean(floors);
  state.counters["handled_delay_us"] = handled;
  state.counters["handled_p99_us"] = Percentile(handled_delays, 0.99);
  state.counters["stamped_error_us"] = stamped;
  state.counters["stamped_p99_us"] = Percentile(stamped_errors, 0.99);
  state.counters["floor_us"] = floor;
  state.counters["floor_p99_us"] = Percentile(floors, 0.99);
  state.counters["stamped_over_floor"] = floor > 0 ? stamped / floor : 0;
  state.counters["stamped_over_handled"] = handled > 0 ? stamped / handled : 0;
}
BENCHMARK(BM_KeyAnswerTiming)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("loaded")
    ->Iterations(400)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
