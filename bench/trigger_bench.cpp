// Marker latency: from an onset's time stamp to the return of the byte's write on a
// pseudo-terminal, through the marker sender (hand-over to its thread, the write, the stamp).
// The floor is the same write made directly by the thread that stamped the onset, measured in the
// same run; the ratio says what the hand-over costs. The goal is a median of at most 100 us.
//
// Counters: median_us and p99_us of the sender's delay; floor_median_us and floor_p99_us of the
// direct write; ratio = median_us / floor_median_us.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/trigger/serial_trigger_output.h"
#include "trigger/marker_sender.h"

namespace {

using dualtask::trigger::MarkerClock;
using dualtask::trigger::MarkerSender;
using dualtask::trigger::SentMarker;
using dualtask::trigger::SerialTriggerOutput;

// A pseudo-terminal whose master side is read empty all the time, as a recorder would.
class DrainedPty {
 public:
  DrainedPty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ::grantpt(master_);
    ::unlockpt(master_);
    char name[128];
    ::ptsname_r(master_, name, sizeof name);
    slave_ = name;
    reader_ = std::thread([this] {
      unsigned char buffer[256];
      while (!stop_.load() && ::read(master_, buffer, sizeof buffer) > 0) {
      }
    });
  }
  ~DrainedPty() {
    stop_.store(true);
    // The reader leaves its read when the slave side writes once more after the stop.
    int fd = ::open(slave_.c_str(), O_WRONLY | O_NOCTTY);
    const unsigned char byte = 0;
    if (fd >= 0) {
      (void)::write(fd, &byte, 1);
      ::close(fd);
    }
    reader_.join();
    ::close(master_);
  }
  const std::string& slave() const { return slave_; }

 private:
  int master_ = -1;
  std::string slave_;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
  return values[index];
}

double Microseconds(MarkerClock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

void BM_MarkerOnsetToWrite(benchmark::State& state) {
  DrainedPty pty;
  std::string reason;
  auto output = SerialTriggerOutput::Open(pty.slave(), 115200, &reason);
  auto floor_output = SerialTriggerOutput::Open(pty.slave(), 115200, &reason);
  if (output == nullptr || floor_output == nullptr) {
    state.SkipWithError(reason.c_str());
    return;
  }
  MarkerSender sender(std::move(output), 1 << 20);
  std::vector<double> delays;
  std::vector<double> floors;
  std::size_t index = 0;
  for (auto _ : state) {
    const MarkerClock::time_point onset = MarkerClock::now();
    sender.Send(1, dualtask::trigger::Marker::kProbeInSet, 31, 0, onset);
    SentMarker marker;
    while (!sender.Recorded(index, &marker)) std::this_thread::yield();
    ++index;
    state.PauseTiming();
    delays.push_back(Microseconds(marker.written - marker.onset));
    // Markers come tens of milliseconds apart at the least: the sender has gone back to sleep.
    std::this_thread::sleep_for(std::chrono::microseconds(500));
    const MarkerClock::time_point direct = MarkerClock::now();
    floor_output->Write(32);
    floors.push_back(Microseconds(MarkerClock::now() - direct));
    state.ResumeTiming();
  }
  const double median = Percentile(delays, 0.5);
  const double floor_median = Percentile(floors, 0.5);
  state.counters["median_us"] = median;
  state.counters["p99_us"] = Percentile(delays, 0.99);
  state.counters["floor_median_us"] = floor_median;
  state.counters["floor_p99_us"] = Percentile(floors, 0.99);
  state.counters["ratio"] = floor_median > 0 ? median / floor_median : 0;
}
BENCHMARK(BM_MarkerOnsetToWrite)->UseRealTime()->Iterations(2000)->Repetitions(3);

}  // namespace
