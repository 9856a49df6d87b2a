#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "experiment/headless_session.h"
#include "experiment/session.h"
#include "recording/result_files.h"
#include "report/qt/report_painter.h"
#include "report/run_report.h"

namespace dualtask::report {
namespace {

// What the report of a 600-second run at 100 Hz is made from, movements recorded (the heaviest
// case: 30,000 tracking steps), played once for all the benchmarks below.
struct LongRun {
  std::unique_ptr<HeadlessSession> session;
  ResultSources sources;
  std::string folder;

  LongRun() {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (QCoreApplication::instance() == nullptr) {
      static int argc = 1;
      static char name[] = "dualtask-bench";
      static char* argv[] = {name, nullptr};
      new QGuiApplication(argc, argv);
    }
    HeadlessSettings settings;
    settings.exercise_duration = 0;
    settings.dual_task_duration = 600;
    settings.remember_movements = true;
    settings.scripted_start = true;
    session = std::make_unique<HeadlessSession>(settings);
    for (uint64_t r = 50; r < 600 * 100; r += 230) {
      session->Schedule({0, r, HeadlessInput::Kind::KeyPress, (r / 230) % 2 ? '.' : ','});
    }
    session->Start();
    session->RunToEnd();
    sources = session->experiment().CollectResultSources();
    folder = session->program_folder();
  }
};

LongRun& Run() {
  static LongRun run;
  return run;
}

// The model: one walk over the event list.
void BM_ReportBuild600s(benchmark::State& bench) {
  LongRun& run = Run();
  for (auto _ : bench) {
    SessionReport report = BuildSessionReport(ReportInputsFrom(run.sources), *run.sources.events);
    benchmark::DoNotOptimize(report.offsets.data());
  }
  bench.counters["events"] = run.sources.events->count;
}
BENCHMARK(BM_ReportBuild600s)->Unit(benchmark::kMillisecond);

// The page drawn into an image.
void BM_ReportRender600s(benchmark::State& bench) {
  LongRun& run = Run();
  const SessionReport report =
      BuildSessionReport(ReportInputsFrom(run.sources), *run.sources.events);
  for (auto _ : bench) {
    QImage page = RenderSessionReport(report);
    benchmark::DoNotOptimize(page.constBits());
  }
}
BENCHMARK(BM_ReportRender600s)->Unit(benchmark::kMillisecond);

// All the end of a run costs: build, draw, save the PNG and (argument 1) the PDF.
void BM_ReportWhole600s(benchmark::State& bench) {
  LongRun& run = Run();
  const bool with_pdf = bench.range(0) != 0;
  const QString path = QString::fromStdString(run.folder + "bench-report.png");
  for (auto _ : bench) {
    const SessionReport report =
        BuildSessionReport(ReportInputsFrom(run.sources), *run.sources.events);
    if (!SaveSessionReport(report, path, with_pdf)) bench.SkipWithError("not saved");
  }
}
BENCHMARK(BM_ReportWhole600s)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dualtask::report
