// Refresh detection on the clock model at 100 Hz: the real polling thread, the Qt hand-off and the
// component, with the scheduling the program gives its threads, for DUALTASK_BENCH_REFRESH_SECONDS
// (default 30) seconds per run. Reported counters:
//   missed   refresh boundaries that produced no video event (gaps between events over 1.5 periods)
//   late     update events with PeriodsLeft below 0
//   poll_cpu the polling thread's share of one processor
// The argument: 0 on an otherwise idle machine, 2 with two busy threads at the program's own nice
// value (both cores loaded). Updates come every second refresh once the beam passes line 500 of
// 1000. Run it as an ordinary user to see what an ordinary account gets.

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
#include <vector>

#include "app/console_host.h"
#include "platform/display/program_timer_platform.h"
#include "platform/qt/main_thread_dispatcher.h"
#include "platform/system/realtime_scheduling.h"
#include "platform/system/thread_cpu_time.h"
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

struct RefreshFigures {
  double missed = 0, late = 0, video = 0, updates = 0, cpu = 0;
};

RefreshFigures MeasureRefresh(double seconds, int busy_threads) {
  static int argc = 1;
  static char arg0[] = "dualtask-bench";
  static char* argv[] = {arg0, nullptr};
  if (QCoreApplication::instance() == nullptr) static QCoreApplication app(argc, argv);

  setenv("DUALTASK_DISPLAY", "clock:100:1000", 1);
  static bool scheduled = false;
  if (!scheduled) {
    ApplyMainThreadScheduling();
    scheduled = true;
  }
  // Started after the main thread's scheduling: they run as ordinary threads of the program's
  // own nice value, as other programs on the machine would.
  std::atomic<bool> stop_load{false};
  std::vector<std::thread> loaders;
  for (int i = 0; i < busy_threads; ++i) {
    loaders.emplace_back([&] {
      volatile uint64_t sink = 0;
      while (!stop_load.load(std::memory_order_relaxed)) sink = sink + 1;
    });
  }

  RefreshFigures figures;
  {
    ConsoleHost host("dualtask-bench");
    QtMainThreadDispatcher dispatcher;
    RecordingPlatform platform(display::MakeProgramTimerPlatform(
        host, dispatcher, {.name = "", .height = 950, .reported_hz = 100}));
    timing::THPVideoTimer timer(platform);
    timer.SetTimePeriod(0);
    timer.SetUpdateEventRefreshPeriods(2);
    timer.SetUpdateEventMinimumScanLine(500);
    Extended last = -1;
    timer.OnHighPrecisionVideoTimer = [&](const timing::VideoTimerEvent& e) {
      const Extended s = e.seconds;
      if (last >= 0) {
        const long gap = std::lround(static_cast<double>(s - last) * 100);
        if (gap > 1) figures.missed += static_cast<double>(gap - 1);
      }
      last = s;
      figures.video += 1;
    };
    timer.OnHighPrecisionUpdate = [&](const timing::VideoTimerEvent& e) {
      figures.updates += 1;
      if (e.periods_left < 0) figures.late += 1;
    };
    const double cpu_before = ThreadCpuSeconds(platform.thread_id);
    const auto start = std::chrono::steady_clock::now();
    timer.SetEnabled(true);
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), Qt::PreciseTimer, &loop,
                       &QEventLoop::quit);
    loop.exec();
    timer.SetEnabled(false);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    figures.cpu = (ThreadCpuSeconds(platform.thread_id) - cpu_before) / wall;
  }
  stop_load.store(true);
  for (std::thread& loader : loaders) loader.join();
  return figures;
}

void BM_RefreshDetection(benchmark::State& state) {
  const char* env = std::getenv("DUALTASK_BENCH_REFRESH_SECONDS");
  const double seconds = env != nullptr ? std::atof(env) : 30.0;
  RefreshFigures figures;
  const int busy = static_cast<int>(state.range(0));
  for (auto _ : state) figures = MeasureRefresh(seconds, busy);
  state.counters["missed"] = figures.missed;
  state.counters["late"] = figures.late;
  state.counters["video"] = figures.video;
  state.counters["updates"] = figures.updates;
  state.counters["poll_cpu"] = figures.cpu;
  state.SetLabel((busy == 0 ? std::string("idle") : std::to_string(busy) + " busy threads") + ", " +
                 MainThreadSchedulingNote());
}
BENCHMARK(BM_RefreshDetection)->Arg(0)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
