// Refresh detection on the clock model at 100 Hz: the real polling thread, the Qt hand-off and the
// component, for DUALTASK_BENCH_REFRESH_SECONDS (default 30) seconds per run. Reported counters:
//   missed   refresh boundaries that produced no video event (gaps between events over 1.5 periods)
//   late     update events with PeriodsLeft below 0
//   poll_cpu the polling thread's share of one processor
// The first argument: 0 on an otherwise idle machine, 1 with a busy thread loading the other core;
// the second: the polling thread at tpLowest (0, the design setting) or tpNormal (1). Updates come
// every second refresh once the beam passes line 500 of 1000.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/display/program_timer_platform.h"
#include "platform/qt/main_thread_dispatcher.h"
#include "timing/hp_video_timer.h"
#include "timing_bench_support.h"

namespace {

using namespace dualtask;

// Forwards to the program's platform and remembers the polling thread's id.
class RecordingPlatform final : public timing::TimerPlatform {
 public:
  explicit RecordingPlatform(std::unique_ptr<timing::TimerPlatform> inner)
      : inner_(std::move(inner)) {}
  timing::ProcessorIdentification IdentifyProcessor() override {
    return inner_->IdentifyProcessor();
  }
  timing::TimeStampCounter TimeStamp() override { return inner_->TimeStamp(); }
  bool PerformanceFrequency(int64_t& hz) override { return inner_->PerformanceFrequency(hz); }
  int64_t PerformanceCounter() override { return inner_->PerformanceCounter(); }
  uint32_t TickCount() override { return inner_->TickCount(); }
  std::optional<std::map<std::string, std::string>> ProcessorSpeedValues() override {
    return inner_->ProcessorSpeedValues();
  }
  bool SpinWait() override { return inner_->SpinWait(); }
  std::unique_ptr<timing::DisplayBackEnd> CreateDisplay() override {
    return inner_->CreateDisplay();
  }
  timing::MainThreadDispatcher* Dispatcher() override { return inner_->Dispatcher(); }
  int64_t CurrentThreadId() override { return inner_->CurrentThreadId(); }
  void ApplyThreadPriority(int64_t id, timing::TThreadPriority priority) override {
    thread_id = id;
    inner_->ApplyThreadPriority(id, priority);
  }
  Host* host() override { return inner_->host(); }
  int64_t thread_id = 0;

 private:
  std::unique_ptr<timing::TimerPlatform> inner_;
};

double ThreadCpuSeconds(int64_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stod(field);
    if (i == 15) {
      stime = std::stod(field);
      break;
    }
  }
  return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct RefreshFigures {
  double missed = 0, late = 0, video = 0, updates = 0, cpu = 0;
};

RefreshFigures MeasureRefresh(double seconds, bool load_other_core,
                              timing::TThreadPriority priority) {
  static int argc = 1;
  static char arg0[] = "dualtask-bench";
  static char* argv[] = {arg0, nullptr};
  if (QCoreApplication::instance() == nullptr) static QCoreApplication app(argc, argv);

  setenv("DUALTASK_DISPLAY", "clock:100:1000", 1);
  std::atomic<bool> stop_load{false};
  std::thread loader;
  if (load_other_core) {
    loader = std::thread([&] {
      volatile uint64_t sink = 0;
      while (!stop_load.load(std::memory_order_relaxed)) sink = sink + 1;
    });
  }

  RefreshFigures figures;
  {
    bench::NullHost host;
    QtMainThreadDispatcher dispatcher;
    RecordingPlatform platform(timing::MakeProgramTimerPlatform(
        host, dispatcher, {.name = "", .height = 950, .reported_hz = 100}));
    timing::THPVideoTimer timer(platform);
    timer.SetThreadPriority(priority);
    timer.SetTimePeriod(0);
    timer.SetUpdateEventRefreshPeriods(2);
    timer.SetUpdateEventMinimumScanLine(500);
    Extended last = -1;
    timer.OnHighPrecisionVideoTimer = [&](uint32_t, uint32_t, Extended s, int64_t, int64_t,
                                          Extended, int64_t, int64_t, Extended, int64_t) {
      if (last >= 0) {
        const long gap = std::lround(static_cast<double>(s - last) * 100);
        if (gap > 1) figures.missed += static_cast<double>(gap - 1);
      }
      last = s;
      figures.video += 1;
    };
    timer.OnHighPrecisionUpdate = [&](uint32_t, uint32_t, int32_t left, Extended, Extended,
                                      Extended) {
      figures.updates += 1;
      if (left < 0) figures.late += 1;
    };
    const double cpu_before = ThreadCpuSeconds(platform.thread_id);
    const auto start = std::chrono::steady_clock::now();
    timer.SetEnabled(true);
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    timer.SetEnabled(false);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    figures.cpu = (ThreadCpuSeconds(platform.thread_id) - cpu_before) / wall;
  }
  stop_load.store(true);
  if (loader.joinable()) loader.join();
  return figures;
}

void BM_RefreshDetection(benchmark::State& state) {
  const char* env = std::getenv("DUALTASK_BENCH_REFRESH_SECONDS");
  const double seconds = env != nullptr ? std::atof(env) : 30.0;
  RefreshFigures figures;
  const auto priority =
      state.range(1) != 0 ? timing::TThreadPriority::tpNormal : timing::TThreadPriority::tpLowest;
  for (auto _ : state) figures = MeasureRefresh(seconds, state.range(0) != 0, priority);
  state.counters["missed"] = figures.missed;
  state.counters["late"] = figures.late;
  state.counters["video"] = figures.video;
  state.counters["updates"] = figures.updates;
  state.counters["poll_cpu"] = figures.cpu;
  state.SetLabel(std::string(state.range(0) != 0 ? "other core loaded" : "idle") +
                 (state.range(1) != 0 ? ", tpNormal" : ", tpLowest"));
}
BENCHMARK(BM_RefreshDetection)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
