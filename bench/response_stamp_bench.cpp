// How late an answer would be timed if it were timed when handled, against the error of timing it
// by its stamp, on an idle and on a loaded main thread.
//
// One iteration is one answer: the benchmark thread "presses" (changes a modem line and notes the
// moment), the serial line watcher's own thread stamps the change when its wait returns and hands
// it to the main thread, which handles it. Idle: the main thread waits for calls. Loaded: it works
// in 4 ms slices between looks at its queue (a paint, a long handler), and two more threads keep
// the processors busy. Counters, in microseconds per answer:
//   handled_delay_us  press to handling: the error of timing an answer when handled (the floor
//                     the stamps are measured against);
//   stamped_error_us  press to stamp: the error left with the stamp;
//   stamped_over_handled  their ratio.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/response_stamp.h"
#include "core/serial_lines.h"
#include "experiment/posted_calls.h"

namespace {

using dualtask::ModemLineSnapshot;
using dualtask::MonotonicNowNs;
using dualtask::ResponseStamp;

struct Lines {
  std::mutex mutex;
  std::condition_variable changed;
  ModemLineSnapshot state{false, false, true, 0, 0};
  uint64_t version = 0;
  bool interrupted = false;
};

class BenchLineSource final : public dualtask::ModemLineSource {
 public:
  explicit BenchLineSource(std::shared_ptr<Lines> lines) : lines_(std::move(lines)) {}
  ModemLineSnapshot Read() override {
    std::lock_guard lock(lines_->mutex);
    seen_ = lines_->version;
    return lines_->state;
  }
  void Wait() override {
    std::unique_lock lock(lines_->mutex);
    lines_->changed.wait(lock, [this] { return lines_->version != seen_ || lines_->interrupted; });
  }
  void Interrupt() override {
    std::lock_guard lock(lines_->mutex);
    lines_->interrupted = true;
    lines_->changed.notify_all();
  }

 private:
  std::shared_ptr<Lines> lines_;
  uint64_t seen_ = 0;
};

void Spin(std::chrono::microseconds length) {
  const auto until = std::chrono::steady_clock::now() + length;
  while (std::chrono::steady_clock::now() < until) {
  }
}

void BM_AnswerTiming(benchmark::State& state) {
  const bool loaded = state.range(0) != 0;
  auto lines = std::make_shared<Lines>();
  dualtask::PostedCallQueue main_queue;
  std::atomic<bool> stop{false};
  std::atomic<int64_t> stamp_ns{0};
  std::atomic<int64_t> handled_ns{0};
  std::atomic<uint64_t> handled{0};

  dualtask::SerialLineWatcher watcher(
      std::make_unique<BenchLineSource>(lines),
      [&](dualtask::LineChanges, ResponseStamp stamp) {
        main_queue.Post([&, stamp] {
          stamp_ns.store(stamp.monotonic_ns);
          handled_ns.store(MonotonicNowNs());
          handled.fetch_add(1);
        });
      },
      [](const std::string&) {});

  std::thread main_thread([&] {
    while (!stop.load()) {
      if (loaded) {
        Spin(std::chrono::microseconds(4000));
        main_queue.RunPending();
      } else {
        main_queue.RunNextWithin(std::chrono::milliseconds(20));
      }
    }
  });
  std::vector<std::thread> hogs;
  if (loaded) {
    for (int i = 0; i < 2; ++i) {
      hogs.emplace_back([&] {
        while (!stop.load()) Spin(std::chrono::microseconds(1000));
      });
    }
  }

  double handled_sum = 0;
  double stamped_sum = 0;
  uint64_t answers = 0;
  for (auto _ : state) {
    const uint64_t before = handled.load();
    const int64_t pressed = MonotonicNowNs();
    {
      std::lock_guard lock(lines->mutex);
      lines->state.cts = !lines->state.cts;
      ++lines->state.cts_count;
      ++lines->version;
      lines->changed.notify_all();
    }
    while (handled.load() == before) std::this_thread::yield();
    handled_sum += static_cast<double>(handled_ns.load() - pressed) / 1e3;
    stamped_sum += static_cast<double>(stamp_ns.load() - pressed) / 1e3;
    ++answers;
    // Presses come at no fixed phase of the main thread's work.
    std::this_thread::sleep_for(std::chrono::microseconds(300 + (answers * 737) % 3000));
  }
  stop.store(true);
  main_thread.join();
  for (std::thread& hog : hogs) hog.join();
  watcher.Stop();

  const double n = answers > 0 ? static_cast<double>(answers) : 1;
  state.counters["handled_delay_us"] = handled_sum / n;
  state.counters["stamped_error_us"] = stamped_sum / n;
  state.counters["stamped_over_handled"] = handled_sum > 0 ? stamped_sum / handled_sum : 0;
}
BENCHMARK(BM_AnswerTiming)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("loaded")
    ->Iterations(300)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
