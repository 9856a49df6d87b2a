// Marker latency: from an onset's time stamp to the return of the byte's write on a
// pseudo-terminal, through the marker sender (hand-over to its thread, the write, the stamp).
// The floor is the same write made directly by the thread that stamped the onset, measured in the
// same run; the ratio says what the hand-over costs. The goal is a median of at most 100 us.
//
// Counters: median_us and p99_us of the sender's delay; floor_median_us and floor_p99_us of the
// direct write; ratio = median_us / floor_median_us.
//
// BM_AnswerMarkerStampToWrite: an answer's marker, whose onset is the moment its input was stamped.
// The benchmark thread stamps the press and hands the answer to a main thread (as a device's own
// thread does), which hands it to the session's marker link; the delay runs from the stamp to the
// write's return, hand-over included. Same counters, the same floor.
//
// BM_PresentedProbeMarkerCompletionToWrite: a probe whose frame was presented, whose onset is its
// frame's completion time stamp. The onset ledger holds the probe's onset until the completion is
// reported, carries the stamp into the run clock and hands the probe on to the marker link; the
// delay runs from the stamp to the write's return. (In the program the completion reaches the main
// thread through the X connection first; that hop is the X server's and Qt's, not measured here.)
// Same counters, the same floor.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/response_stamp.h"
#include "experiment/onset_ledger.h"
#include "experiment/posted_calls.h"
#include "params/memory_store_backend.h"
#include "params/parameter_store.h"
#include "platform/trigger/serial_trigger_output.h"
#include "platform/trigger/trigger_output_factory.h"
#include "trigger/marker_link.h"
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
      if (::write(fd, &byte, 1) != 1) std::perror("waking the reader");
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

// The floor: a write made directly by the thread that knows the onset, a little after the marker
// before it (markers come tens of milliseconds apart at the least: the sender has gone back to
// sleep).
double DirectWrite(SerialTriggerOutput& output) {
  std::this_thread::sleep_for(std::chrono::microseconds(500));
  const MarkerClock::time_point direct = MarkerClock::now();
  output.Write(32);
  return Microseconds(MarkerClock::now() - direct);
}

// Waits for marker `index` to be written; then, untimed, notes its delay and a floor write's.
void NoteDelay(benchmark::State& state, MarkerSender& sender, std::size_t index,
               SerialTriggerOutput& floor_output, std::vector<double>& delays,
               std::vector<double>& floors) {
  SentMarker marker;
  while (!sender.Recorded(index, &marker)) std::this_thread::yield();
  state.PauseTiming();
  delays.push_back(Microseconds(marker.written - marker.onset));
  floors.push_back(DirectWrite(floor_output));
  state.ResumeTiming();
}

void ReportDelays(benchmark::State& state, const std::vector<double>& delays,
                  const std::vector<double>& floors) {
  const double median = Percentile(delays, 0.5);
  const double floor_median = Percentile(floors, 0.5);
  state.counters["median_us"] = median;
  state.counters["p99_us"] = Percentile(delays, 0.99);
  state.counters["floor_median_us"] = floor_median;
  state.counters["floor_p99_us"] = Percentile(floors, 0.99);
  state.counters["ratio"] = floor_median > 0 ? median / floor_median : 0;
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
    NoteDelay(state, sender, index++, *floor_output, delays, floors);
  }
  ReportDelays(state, delays, floors);
}
BENCHMARK(BM_MarkerOnsetToWrite)->UseRealTime()->Iterations(2000)->Repetitions(3);

// The session's marker link on a drained pseudo-terminal, set up from the store as the program sets
// it up, beside an output of its own on the same terminal for the floor.
class SerialMarkerRig {
 public:
  SerialMarkerRig()
      : floor_output(SerialTriggerOutput::Open(pty.slave(), 115200, &problem)),
        link([](const dualtask::trigger::TriggerSettings& settings, std::string* why) {
          return dualtask::trigger::OpenTriggerOutput(settings, why);
        }) {
    if (floor_output == nullptr) return;
    namespace keys = dualtask::params::keys;
    dualtask::params::SetStoreBackend(std::make_shared<dualtask::params::MemoryStoreBackend>());
    dualtask::params::OpenParameterStore("BENCH");
    dualtask::params::Write(keys::kTriggerOutput, "serial");
    dualtask::params::Write(keys::kTriggerPort, pty.slave());
    problem = link.PrepareSession().text;
  }
  ~SerialMarkerRig() { dualtask::params::SetStoreBackend(nullptr); }
  SerialMarkerRig(const SerialMarkerRig&) = delete;
  SerialMarkerRig& operator=(const SerialMarkerRig&) = delete;

  DrainedPty pty;
  std::string problem;
  std::unique_ptr<SerialTriggerOutput> floor_output;
  dualtask::trigger::MarkerLink link;
};

void BM_AnswerMarkerStampToWrite(benchmark::State& state) {
  SerialMarkerRig rig;
  if (!rig.problem.empty()) {
    state.SkipWithError(rig.problem.c_str());
    return;
  }
  dualtask::trigger::MarkerLink& link = rig.link;
  link.Onset({.kind = dualtask::OnsetKind::kRunStart});
  std::size_t index = 1;

  dualtask::PostedCallQueue main_queue;
  std::atomic<bool> stop{false};
  std::thread main_thread([&] {
    while (!stop.load()) main_queue.RunNextWithin(std::chrono::milliseconds(20));
  });
  std::vector<double> delays;
  std::vector<double> floors;
  for (auto _ : state) {
    const int64_t stamp = dualtask::MonotonicNowNs();
    main_queue.Post([&link, stamp] {
      link.Onset({.kind = dualtask::OnsetKind::kAnswer, .yes = true, .monotonic_ns = stamp});
    });
    NoteDelay(state, *link.sender(), index++, *rig.floor_output, delays, floors);
  }
  stop.store(true);
  main_thread.join();

  ReportDelays(state, delays, floors);
}
BENCHMARK(BM_AnswerMarkerStampToWrite)->UseRealTime()->Iterations(2000)->Repetitions(3);

void BM_PresentedProbeMarkerCompletionToWrite(benchmark::State& state) {
  SerialMarkerRig rig;
  if (!rig.problem.empty()) {
    state.SkipWithError(rig.problem.c_str());
    return;
  }
  dualtask::trigger::MarkerLink& link = rig.link;
  const int64_t start_ns = dualtask::MonotonicNowNs();
  dualtask::OnsetLedger ledger(&link, [start_ns] {
    return static_cast<double>(dualtask::MonotonicNowNs() - start_ns) / 1e9;
  });
  ledger.PresentingStarted();
  ledger.Onset({.kind = dualtask::OnsetKind::kRunStart});
  std::size_t index = 1;
  uint64_t msc = 1000;

  std::vector<double> delays;
  std::vector<double> floors;
  for (auto _ : state) {
    const uint64_t ticket = ledger.ProbeFrameQueued(3);
    ledger.Onset({.kind = dualtask::OnsetKind::kProbe, .seconds = 1.0, .digit = 3});
    dualtask::ProbeFrameCompletion completion;
    completion.target_msc = ++msc;
    completion.msc = msc;
    completion.ust_ns = static_cast<uint64_t>(dualtask::MonotonicNowNs());
    ledger.ProbeFramePresented(ticket, completion);
    NoteDelay(state, *link.sender(), index++, *rig.floor_output, delays, floors);
  }
  ReportDelays(state, delays, floors);
}
BENCHMARK(BM_PresentedProbeMarkerCompletionToWrite)
    ->UseRealTime()
    ->Iterations(2000)
    ->Repetitions(3);

}  // namespace
