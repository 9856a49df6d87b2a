// Reading a journal that damage or a hand-made file fills with bytes that look like frames,
// beside a plain read of the same file: the search for intact frames must stay within a small
// factor of reading the bytes, whatever they are.
//
//   ./build/dualtask-bench --benchmark_filter=Journal

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "recording/journal/journal_format.h"
#include "recording/journal/journal_reader.h"
#include "recording/result_files.h"

namespace {

namespace fs = std::filesystem;

// A run's header, then bytes that, at every fourth offset, pass each check but the checksum as
// the start of a 68 KiB text frame; between them, random bytes.
std::string CraftedJournal(std::size_t size) {
  dualtask::ResultSources sources;
  sources.user_id = "07";
  std::string bytes(dualtask::journal::kMark);
  dualtask::journal::AppendFrame(bytes, dualtask::journal::EncodeHeader(sources, {}));
  static constexpr char kPattern[4] = {'V', '\n', 0x01, 0x00};
  while (bytes.size() < size) bytes.append(kPattern, 4);
  bytes.resize(size);
  return bytes;
}

// The same number of bytes, random: what most damage leaves.
std::string RandomJournal(std::size_t size) {
  std::string bytes = CraftedJournal(size);
  std::mt19937_64 random(size);
  for (std::size_t at = 2048; at + 8 <= bytes.size(); at += 8) {
    const uint64_t word = random();
    std::memcpy(&bytes[at], &word, 8);
  }
  return bytes;
}

class JournalFile {
 public:
  explicit JournalFile(const std::string& bytes) {
    path_ = (fs::temp_directory_path() / ("dualtask-scan-bench-" + std::to_string(::getpid()) +
                                          "-" + std::to_string(bytes.size()) + ".journal"))
                .string();
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  ~JournalFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The floor: the file read whole into a fresh buffer, as the reader reads it.
std::size_t PlainRead(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const off_t size = ::lseek(fd, 0, SEEK_END);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  const ssize_t n = ::pread(fd, bytes.data(), bytes.size(), 0);
  ::close(fd);
  return n > 0 ? static_cast<std::size_t>(n) + static_cast<unsigned char>(bytes[n / 2]) : 0;
}

// The fastest of many plain reads of the file, in seconds: the floor the scan is measured
// against within its own run.
double PlainReadSeconds(const std::string& path) {
  double best = 1e9;
  for (int i = 0; i < 200; ++i) {
    const auto from = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(PlainRead(path));
    best = std::min(best,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count());
  }
  return best;
}

// The scan's time per journal, and as "x_read" its ratio to the plain read of the same file.
template <std::string (*make)(std::size_t)>
void BM_JournalScan(benchmark::State& state) {
  const JournalFile file(make(static_cast<std::size_t>(state.range(0)) << 20));
  const double floor = PlainReadSeconds(file.path());
  double best = 1e9;
  for (auto _ : state) {
    const auto from = std::chrono::steady_clock::now();
    const dualtask::journal::Contents contents = dualtask::journal::ReadJournal(file.path());
    benchmark::DoNotOptimize(contents.frames_skipped);
    best = std::min(best,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count());
  }
  state.counters["x_read"] = best / floor;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (state.range(0) << 20));
}

void BM_JournalPlainRead(benchmark::State& state) {
  const JournalFile file(CraftedJournal(static_cast<std::size_t>(state.range(0)) << 20));
  for (auto _ : state) benchmark::DoNotOptimize(PlainRead(file.path()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (state.range(0) << 20));
}

BENCHMARK(BM_JournalPlainRead)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_JournalScan, CraftedJournal)
    ->Name("BM_JournalScanCrafted")
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_JournalScan, RandomJournal)
    ->Name("BM_JournalScanRandom")
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond);

}  // namespace
