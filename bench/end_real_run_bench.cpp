// The whole end of a scripted real run as the program plays it, from the last refresh's events to
// the moment a waiting script is told the run is done (RUNNING/DUAL_TASK 0 committed to the SQLite
// store): the journal's last batch and its syncs, the scores, the result files, the BIDS run, the
// log, the folders. Beside it the floor: the same bytes reaching the same files with the same
// syncs, the journal's two synced appends and the store's three committed writes, and nothing
// else.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "experiment/headless_session.h"
#include "params/parameter_store.h"
#include "params/value_forms.h"
#include "platform/store/sqlite_store_backend.h"
#include "recording/journal/run_journal.h"

namespace dualtask {
namespace {

namespace fs = std::filesystem;
namespace keys = params::keys;
using Clock = std::chrono::steady_clock;

std::string TempFolder() {
  std::string pattern = (fs::temp_directory_path() / "end-real-run-bench-XXXXXX").string();
  return std::string(::mkdtemp(pattern.data())) + "/";
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The program's store, noting when the flag a script waits for falls.
class FlagWatch final : public params::StoreBackend {
 public:
  explicit FlagWatch(std::shared_ptr<params::StoreBackend> inner) : inner_(std::move(inner)) {}
  Clock::time_point flag_down{};

  void CreateKey(std::string_view path) override { inner_->CreateKey(path); }
  bool KeyExists(std::string_view path) override { return inner_->KeyExists(path); }
  std::vector<std::string> SubKeys(std::string_view path) override { return inner_->SubKeys(path); }
  bool DeleteKey(std::string_view path) override { return inner_->DeleteKey(path); }
  std::optional<params::RegValue> GetValue(std::string_view path, std::string_view name) override {
    return inner_->GetValue(path, name);
  }
  void SetValue(std::string_view path, std::string_view name,
                const params::RegValue& value) override {
    inner_->SetValue(path, name, value);
    if (path.ends_with(keys::kRunningDualTask.section) && name == keys::kRunningDualTask.name &&
        value == params::BooleanForm(false)) {
      flag_down = Clock::now();
    }
  }
  std::vector<params::NamedValue> Values(std::string_view path) override {
    return inner_->Values(path);
  }
  bool DeleteValue(std::string_view path, std::string_view name) override {
    return inner_->DeleteValue(path, name);
  }
  bool SetValuesIfEmpty(std::string_view path,
                        const std::vector<params::NamedValue>& values) override {
    return inner_->SetValuesIfEmpty(path, values);
  }

 private:
  std::shared_ptr<params::StoreBackend> inner_;
};

// A SQLite store in a folder of its own holding what a study script writes before a scripted start
// of a 600-second real run (no exercise) for participant 07.
struct ScriptedStore {
  explicit ScriptedStore(const std::string& folder)
      : watch(std::make_shared<FlagWatch>(
            std::make_shared<store::SqliteStoreBackend>(folder + "registry.sqlite"))) {
    params::SetStoreBackend(watch);
    params::OpenParameterStore("QAV");
    params::Write(keys::kDurationExerciseTask, 0);
    params::Write(keys::kDurationDualTask, 600);
    params::Write(keys::kSessionUserId, std::string("07"));
    params::Write(keys::kWindowShowMaximized, true);
    params::Write(keys::kWindowShowWindowless, true);
  }
  ~ScriptedStore() { params::SetStoreBackend(nullptr); }
  std::shared_ptr<FlagWatch> watch;
};

HeadlessSettings ScriptedRun(const std::string& program_folder) {
  HeadlessSettings settings;
  settings.exercise_duration = 0;
  settings.dual_task_duration = 600;
  settings.scripted_start = true;
  settings.keep_current_store = true;
  settings.program_folder = program_folder;
  return settings;
}

// Plays a scripted 600-second run at 100 Hz with a hand that pushes back against the drift up to
// two seconds before its end, lets the journal's writer take the ring as it does every 200 ms of
// a real run (a headless run outpaces it), then plays the rest, the last refresh timed. Returns the
// time from that refresh's start to the flag, and in `to_end` to the end of the program's part.
double PlayToTheEnd(ScriptedStore& store, const std::string& program_folder, double& to_end) {
  // What the script writes before it starts the program.
  params::Write(keys::kResultsDualTaskNominalScore, 0);
  params::Write(keys::kResultsDualTaskScore, 0);
  params::Write(keys::kRunningDualTask, true);
  HeadlessSession session(ScriptedRun(program_folder));
  for (uint64_t r = 0; r < 603 * 100; r += 50) {
    session.Schedule({0, r, HeadlessInput::Kind::MouseX, (r / 100) % 2 ? 500 : 514});
  }
  session.Start();
  // Two seconds before the run's end.
  while (!session.Finished() && session.RefreshesInRun() < 598 * 100) session.Refresh();
  std::this_thread::sleep_for(journal::RunJournal::kWritePeriod + std::chrono::milliseconds(50));
  store.watch->flag_down = {};
  Clock::time_point last{};
  while (!session.Finished()) {
    last = Clock::now();
    session.Refresh();
  }
  const Clock::time_point end = Clock::now();
  to_end = std::chrono::duration<double>(end - last).count();
  return std::chrono::duration<double>(store.watch->flag_down - last).count();
}

void BM_EndRealRun(benchmark::State& state) {
  const std::string folder = TempFolder();
  ScriptedStore store(folder);
  double after_flag = 0;
  for (auto _ : state) {
    const std::string program_folder = folder + "program/";
    fs::create_directory(program_folder);
    double to_end = 0;
    const double to_flag = PlayToTheEnd(store, program_folder, to_end);
    if (to_flag <= 0) {
      state.SkipWithError("the flag did not fall");
      break;
    }
    state.SetIterationTime(to_flag);
    after_flag += to_end - to_flag;
    fs::remove_all(program_folder);
  }
  state.counters["after_flag_ms"] =
      benchmark::Counter(after_flag * 1000, benchmark::Counter::kAvgIterations);
  fs::remove_all(folder);
}
BENCHMARK(BM_EndRealRun)->Unit(benchmark::kMillisecond)->UseManualTime();

// Three committed writes to a SQLite database in WAL mode, as the end's scores and flag are.
class RawStore {
 public:
  explicit RawStore(const std::string& file) {
    sqlite3_open(file.c_str(), &db_);
    sqlite3_exec(db_, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db_, "CREATE TABLE IF NOT EXISTS v (name TEXT PRIMARY KEY, data)", nullptr,
                 nullptr, nullptr);
    sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO v (name, data) VALUES (?1, ?2)", -1, &set_,
                       nullptr);
  }
  ~RawStore() {
    sqlite3_finalize(set_);
    sqlite3_close(db_);
  }
  bool Write(const char* name, int value) {
    sqlite3_bind_text(set_, 1, name, -1, SQLITE_STATIC);
    sqlite3_bind_int(set_, 2, value);
    const bool done = sqlite3_step(set_) == SQLITE_DONE;
    sqlite3_reset(set_);
    return done;
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* set_ = nullptr;
};

bool AppendAndSync(int fd, const std::string& bytes) {
  return ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
         ::fdatasync(fd) == 0;
}

// The floor: what the end must hand to the disk before the flag, done plainly. The journal's
// last batch (a few refreshes of events) and its outputs record, each synced; two committed
// store writes; the run's files with their bytes, each synced, and the four folders that gained
// entries synced once; the flag's committed write.
void BM_EndRealRunFloor(benchmark::State& state) {
  const std::string folder = TempFolder();
  // The files one real end writes, to be written again byte for byte.
  std::vector<std::string> folders;
  std::vector<std::pair<std::string, std::string>> files;  // path, bytes
  const std::string program_folder = folder + "program/";
  {
    ScriptedStore store(folder);
    fs::create_directory(program_folder);
    double to_end = 0;
    PlayToTheEnd(store, program_folder, to_end);
    for (const auto& entry : fs::recursive_directory_iterator(program_folder)) {
      if (entry.is_directory()) folders.push_back(entry.path().string());
      if (entry.is_regular_file()) files.emplace_back(entry.path(), ReadAll(entry.path().string()));
    }
  }
  RawStore store(folder + "floor.sqlite");
  const std::string user = program_folder + "07/";
  const std::string last_batch(4 * 1024, 'e');
  const std::string outputs_record(1024, 'o');
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(program_folder);
    fs::create_directories(user + "Journal");
    const int journal =
        ::open((user + "Journal/run.journal").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
    state.ResumeTiming();
    bool done = AppendAndSync(journal, last_batch);
    done = store.Write("NOMINAL_SCORE", 1) && store.Write("SCORE", 1) && done;
    done = AppendAndSync(journal, outputs_record) && done;
    for (const std::string& made : folders) fs::create_directory(made);
    for (const auto& [path, bytes] : files) {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      done = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && done;
      // The BIDS files are not synced by the export either.
      if (path.rfind(user, 0) == 0) ::fdatasync(fd);
      ::close(fd);
    }
    for (const std::string& synced : {program_folder, user, user + "Events", user + "Logs"}) {
      const int fd = ::open(synced.c_str(), O_RDONLY | O_DIRECTORY);
      ::fsync(fd);
      ::close(fd);
    }
    done = store.Write("DUAL_TASK", 0) && done;
    if (!done) state.SkipWithError("the floor's writes failed");
    state.PauseTiming();
    ::close(journal);
    state.ResumeTiming();
  }
  state.counters["files"] = static_cast<double>(files.size());
  fs::remove_all(folder);
}
BENCHMARK(BM_EndRealRunFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace dualtask
