// The real run's end up to the moment a starting script is told the run is done (RUNNING/
// DUAL_TASK 0): the result files, the BIDS run and the log, each on the disk.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/log.h"
#include "experiment/headless_session.h"
#include "experiment/session.h"
#include "export/standard_outputs.h"
#include "recording/log_file.h"
#include "recording/post_run_outputs.h"
#include "recording/result_files.h"
#include "recording/run_end_writes.h"

namespace dualtask {
namespace {

namespace fs = std::filesystem;

std::string TempFolder() {
  std::string pattern = (fs::temp_directory_path() / "run-end-bench-XXXXXX").string();
  return std::string(::mkdtemp(pattern.data())) + "/";
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A 600-second real run at 100 Hz played headless, kept so that its end can be written again and
// again; with range(0) its movements are recorded too.
struct PlayedRun {
  explicit PlayedRun(bool movements) {
    settings.exercise_duration = 0;
    settings.dual_task_duration = 600;
    settings.remember_movements = movements;
    settings.journal = false;
    session = std::make_unique<HeadlessSession>(settings);
    // A hand that pushes back against the drift, so that the run has tracking and movements.
    for (uint64_t r = 0; r < 603 * 100; r += 50) {
      session->Schedule({0, r, HeadlessInput::Kind::MouseX, (r / 100) % 2 ? 500 : 514});
    }
    session->Start();
    session->RunToEnd();
  }
  HeadlessSettings settings;
  std::unique_ptr<HeadlessSession> session;
};

void ClearFolder(benchmark::State& state, const std::string& folder) {
  state.PauseTiming();
  for (const char* made : {"07", "bids"}) fs::remove_all(folder + made);
  state.ResumeTiming();
}

void BM_RunEndToHandshake(benchmark::State& state) {
  PlayedRun run(state.range(0) != 0);
  const std::string folder = TempFolder();
  ResultSources sources = run.session->experiment().CollectResultSources();
  sources.program_folder = folder;
  for (auto _ : state) {
    ClearFolder(state, folder);
    ResultFilesLedger ledger;
    const RunEndWritten written =
        WriteRunEnd(sources, &ledger, {"", LogFilePathFor(folder, "07")}, StandardPostRunOutputs());
    if (!written.files || !written.log) state.SkipWithError("the run's end was not written");
  }
  state.counters["events"] = sources.events->count;
  fs::remove_all(folder);
}
BENCHMARK(BM_RunEndToHandshake)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the program's end did before it synced each folder once: every file's folder synced as the
// file closed (the same files, outputs and log). BM_RunEndToHandshake against this is the end's
// gain; both against BM_RunEndSameBytesSynced is what is left above the disk's own cost.
void BM_RunEndPerFileFolderSyncs(benchmark::State& state) {
  PlayedRun run(state.range(0) != 0);
  const std::string folder = TempFolder();
  ResultSources sources = run.session->experiment().CollectResultSources();
  sources.program_folder = folder;
  for (auto _ : state) {
    ClearFolder(state, folder);
    ResultFilesLedger ledger;
    bool written = WriteResultFiles(sources, &ledger);
    written = WritePostRunOutputs(sources, StandardPostRunOutputs()) && written;
    written = SaveLog(LogFilePathFor(folder, "07")) && written;
    if (!written) state.SkipWithError("the run's end was not written");
  }
  fs::remove_all(folder);
}
BENCHMARK(BM_RunEndPerFileFolderSyncs)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The floor: the same files with the same bytes, the same folders made, and the same syncs (each
// result file and the log handed to the disk, their four folders synced once).
void BM_RunEndSameBytesSynced(benchmark::State& state) {
  PlayedRun run(state.range(0) != 0);
  const std::string folder = TempFolder();
  ResultSources sources = run.session->experiment().CollectResultSources();
  sources.program_folder = folder;
  ResultFilesLedger ledger;
  WriteRunEnd(sources, &ledger, {"", LogFilePathFor(folder, "07")}, StandardPostRunOutputs());
  std::vector<std::string> folders;
  std::vector<std::pair<std::string, std::string>> files;  // path, bytes
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_directory()) folders.push_back(entry.path().string());
    if (entry.is_regular_file()) files.emplace_back(entry.path(), ReadAll(entry.path().string()));
  }
  const std::string user = folder + "07/";
  for (auto _ : state) {
    ClearFolder(state, folder);
    for (const std::string& made : folders) fs::create_directory(made);
    for (const auto& [path, bytes] : files) {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        state.SkipWithError("write failed");
      }
      // The BIDS files are not synced by the export either.
      if (path.rfind(user, 0) == 0) ::fdatasync(fd);
      ::close(fd);
    }
    for (const std::string& synced : {folder, user, user + "Events", user + "Logs"}) {
      const int fd = ::open(synced.c_str(), O_RDONLY | O_DIRECTORY);
      ::fsync(fd);
      ::close(fd);
    }
  }
  state.counters["files"] = static_cast<double>(files.size());
  fs::remove_all(folder);
}
BENCHMARK(BM_RunEndSameBytesSynced)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace dualtask
