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

#include "export/bids/run_export.h"
#include "recording/answer_classes.h"
#include "recording/event_list.h"
#include "recording/result_files.h"

namespace {

using dualtask::EventList;
using dualtask::EventRecord;
using dualtask::Extended;

// A full list as a long run with movement recording leaves it: 30 tracking steps a second, a
// tracking summary each second, a memory search trial every 2.3 s (probe, key, result, hidden
// probe) and a boundary error now and then.
std::unique_ptr<EventList> FullEventList() {
  auto list = std::make_unique<EventList>();
  const double day = 45351.0 + 9.0 / 24;
  uint16_t& count = list->count;
  auto add = [&](char kind, Extended t) -> EventRecord& {
    EventRecord& e = list->records[++count];
    e.time = t;
    e.kind = kind;
    return e;
  };
  add('S', 0.000123456L).wall.wall_clock = day;
  int step = 0;
  int trial = 0;
  Extended next_trial = 0.5L;
  while (count < dualtask::kMaximumEventCount - 8) {
    ++step;
    const Extended t = step / 30.0L + 0.000417L * (step % 7);
    EventRecord& m = add('M', t);
    m.movement = {(step * 37) % 201 - 100, (step * 13) % 41 - 20};
    if (step % 30 == 0) {
      EventRecord& u = add('U', t + 0.0001L);
      u.tracking = {static_cast<uint32_t>(step / 30),
                    static_cast<double>(day + t / 86400),
                    step / 400,
                    trial / 9,
                    trial,
                    30,
                    12.375L + step % 5,
                    812.25L + step % 11,
                    30512.0625L + step % 17};
    }
    if (step % 400 == 0) {
      EventRecord& e = add('E', t + 0.0002L);
      e.tracking = {static_cast<uint32_t>(step / 30),
                    static_cast<double>(day + t / 86400),
                    step / 400,
                    trial / 9,
                    trial,
                    static_cast<uint16_t>(step % 29),
                    250.5L,
                    3001.75L,
                    490000.125L};
    }
    if (t >= next_trial) {
      ++trial;
      add('2', next_trial).probe.digit = 1 + trial % 9;
      EventRecord& k = add('K', next_trial + 0.6123L);
      k.key = {trial % 2 ? '.' : ',', true};
      EventRecord& r = add('R', next_trial + 0.6123L);
      r.result = {static_cast<double>(day + (next_trial + 0.6123L) / 86400),
                  trial,
                  1 + trial % 4,
                  trial,
                  trial - trial / 5,
                  trial - trial / 9,
                  trial / 9,
                  step / 400};
      add('2', next_trial + 1.5L).probe.digit = 0;
      next_trial += 2.3L + 0.0001L * (trial % 3);
    }
  }
  while (count < dualtask::kMaximumEventCount - 1) {
    EventRecord& m = add('M', ++step / 30.0L);
    m.movement = {step % 100, -(step % 20)};
  }
  add('F', step / 30.0L + 0.04L).wall.wall_clock = day + step / 30.0 / 86400;
  return list;
}

dualtask::ResultSources Sources(const std::string& folder, const EventList* events) {
  dualtask::ResultSources s;
  s.events = events;
  s.program_folder = folder;
  s.user_id = "07";
  s.run_tag = "T3";
  s.score_tag = "DL";
  s.run_number = 3;
  s.maximum_deviation = 290;
  s.tracking_task_width = 580;
  s.refresh_rate = 60;
  s.screen = {1280, 1024};
  s.run_duration = 2000;
  s.score_upper_bound = 40;
  s.nominal_score = 20;
  s.points_per_answer = 1;
  s.tracking_error_penalty = 2;
  s.lambda = 2.5;
  s.gain = 1.5;
  s.memory_set = {4, 1, 8, 5};
  s.tracking_errors = 150;
  s.inter_error_sum = 1990.5L;
  s.inter_error_square_sum = 30000.25L;
  s.now = 45351.5;
  return s;
}

std::string TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "results-bench-XXXXXX").string();
  return std::string(::mkdtemp(pattern.data())) + "/";
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Both benchmarks write below the user folder "07" of a fresh temporary folder and remove that
// folder, untimed, before every iteration, so that each write creates new files on the same file
// system. The goal: BM_WriteResultFiles costs at most 1.5 times BM_WriteSameBytesSynced.
void RemoveUserFolder(benchmark::State& state, const std::string& folder) {
  state.PauseTiming();
  std::filesystem::remove_all(folder + "07");
  state.ResumeTiming();
}

// The four files from a full event list, created anew each time.
void BM_WriteResultFiles(benchmark::State& state) {
  const auto events = FullEventList();
  const std::string folder = TempFolder();
  const auto sources = Sources(folder, events.get());
  for (auto _ : state) {
    RemoveUserFolder(state, folder);
    dualtask::WriteResultFiles(sources);
  }
  std::uintmax_t bytes = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder + "07")) {
    if (entry.is_regular_file()) bytes += entry.file_size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
  state.counters["events"] = events->count;
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_WriteResultFiles)->Unit(benchmark::kMillisecond);

// The same, followed by the run's BIDS files (trial table, per-second table, cursor trace and
// sidecars), as the end of every real run writes them: the export's cost is the difference.
void BM_WriteResultFilesWithBids(benchmark::State& state) {
  const auto events = FullEventList();
  const std::string folder = TempFolder();
  const auto sources = Sources(folder, events.get());
  dualtask::bids::BidsRunInfo info;
  info.remember_movements = true;
  for (auto _ : state) {
    RemoveUserFolder(state, folder);
    state.PauseTiming();
    std::filesystem::remove_all(folder + "bids");
    state.ResumeTiming();
    dualtask::WriteResultFiles(sources);
    if (!dualtask::bids::ExportBidsRun(sources, info).ok) state.SkipWithError("export failed");
  }
  std::uintmax_t bytes = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder + "bids")) {
    if (entry.is_regular_file()) bytes += entry.file_size();
  }
  state.counters["bids_bytes"] = static_cast<double>(bytes);
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_WriteResultFilesWithBids)->Unit(benchmark::kMillisecond);

// The floor: the same bytes, already made, written into one new file with one write.
void BM_WriteSameBytes(benchmark::State& state) {
  const auto events = FullEventList();
  const std::string folder = TempFolder();
  dualtask::WriteResultFiles(Sources(folder, events.get()));
  std::string bytes;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder + "07")) {
    if (entry.is_regular_file()) bytes += ReadAll(entry.path().string());
  }
  const std::string path = folder + "07/same-bytes.txt";
  for (auto _ : state) {
    RemoveUserFolder(state, folder);
    state.PauseTiming();
    std::filesystem::create_directory(folder + "07");
    state.ResumeTiming();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes.size()) * state.iterations());
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_WriteSameBytes)->Unit(benchmark::kMillisecond);

// The like-for-like floor: the same files with the same bytes, each made in its folder with one
// write and handed to the disk, the same folders made and each synced once, as the writer does.
// BM_WriteResultFiles against this is what the writer's own work costs; against BM_WriteSameBytes
// it is mostly the disk's.
void BM_WriteSameBytesSynced(benchmark::State& state) {
  const auto events = FullEventList();
  const std::string folder = TempFolder();
  dualtask::WriteResultFiles(Sources(folder, events.get()));
  std::vector<std::pair<std::string, std::string>> files;  // path, bytes
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder + "07")) {
    if (entry.is_regular_file()) files.emplace_back(entry.path(), ReadAll(entry.path().string()));
  }
  const auto sync = [](const std::string& path, bool folder_only) {
    const int fd = ::open(path.c_str(), folder_only ? O_RDONLY | O_DIRECTORY : O_WRONLY);
    if (folder_only ? ::fsync(fd) : ::fdatasync(fd)) std::abort();
    ::close(fd);
  };
  std::uintmax_t size = 0;
  for (auto _ : state) {
    RemoveUserFolder(state, folder);
    for (const char* made : {"07", "07/Events", "07/Logs"}) {
      std::filesystem::create_directory(folder + made);
    }
    for (const auto& [path, bytes] : files) {
      std::FILE* file = std::fopen(path.c_str(), "wb");
      std::fwrite(bytes.data(), 1, bytes.size(), file);
      std::fflush(file);
      if (::fdatasync(::fileno(file)) != 0) std::abort();
      std::fclose(file);
      size += bytes.size();
    }
    for (const char* synced : {"", "07", "07/Events", "07/Logs"}) sync(folder + synced, true);
  }
  state.SetBytesProcessed(static_cast<int64_t>(size));
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_WriteSameBytesSynced)->Unit(benchmark::kMillisecond);

}  // namespace
