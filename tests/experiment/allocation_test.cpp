#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string_view>

#include "experiment/headless_session.h"
#include "experiment/onset_ledger.h"
#include "params/parameter_store.h"
#include "recording/journal/recovery.h"
#include "support/session_parts.h"
#include "trigger/marker_link.h"

// Counts the allocations of the thread that plays the session (the headless session runs the
// timer's events on it), so that the event path can be shown to make none. The journal's writer
// thread may allocate while it writes: that is off the event path and not counted.
namespace {
std::atomic<long> allocations{0};
thread_local bool counted_thread = false;
}  // namespace

void* operator new(std::size_t size) {
  if (counted_thread) allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  return operator new(size);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
// The nothrow forms (std::stable_sort's buffer comes from them) must pair with the deletes above:
// left to the library, they would allocate with its own new and be freed here.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (counted_thread) allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}

namespace dualtask {
namespace {

// The write system calls this thread has made so far (the kernel counts them per thread).
long WriteCallsOfThisThread() {
  std::FILE* file = std::fopen("/proc/thread-self/io", "r");
  if (file == nullptr) return -1;
  char key[32];
  long value = 0;
  long writes = -1;
  while (std::fscanf(file, "%31s %ld", key, &value) == 2) {
    if (std::string_view(key) == "syscw:") writes = value;
  }
  std::fclose(file);
  return writes;
}

// Ten seconds of a run with the score bar, movements, errors, answers and feedback: the timer's
// events and the answers allocate nothing and write nothing, the run's journal included (its
// writer thread does the writing).
// `markers`: the run also sends its markers to a recorder (an output that takes every byte).
void ExpectEventPathAllocatesNothing(OnsetObserver* markers) {
  HeadlessSettings settings;
  settings.exercise_duration = 0;
  settings.dual_task_duration = 600;
  settings.show_scores = true;
  settings.remember_movements = true;
  settings.onsets = markers;
  HeadlessSession session(settings);
  if (markers != nullptr) {
    params::Write(params::keys::kTriggerOutput, "serial");
    params::Write(params::keys::kTriggerPort, "/dev/ttyUSB1");
  }
  std::vector<HeadlessInput> inputs;
  for (uint64_t r = 10; r < 1000; r += 23) {
    inputs.push_back({0, r, HeadlessInput::Kind::KeyPress, r % 2 ? '.' : 'n'});
    inputs.push_back({0, r + 5, HeadlessInput::Kind::MouseX, static_cast<int32_t>(480 + r % 60)});
  }
  session.Schedule(inputs);
  session.Start();
  session.Refreshes(3);
  ASSERT_EQ(journal::FindJournals(session.program_folder()).size(), 1u);
  const long writes_before = WriteCallsOfThisThread();
  counted_thread = true;
  const long before = allocations.load();
  session.Refreshes(1000);
  counted_thread = false;
  EXPECT_EQ(allocations.load() - before, 0);
  EXPECT_EQ(WriteCallsOfThisThread(), writes_before);
  EXPECT_GT(session.experiment().Counters().trials_done, 3);
  EXPECT_GT(SessionParts(session.experiment()).tracking.errors.count, 0u);
  EXPECT_GT(SessionParts(session.experiment()).tracking.updates.seconds_elapsed, 5);
}

TEST(EventPathAllocationTest, RunningTrialsAndTrackingAllocateNothing) {
  ExpectEventPathAllocatesNothing(nullptr);
}

class TakingOutput final : public trigger::TriggerOutput {
 public:
  trigger::WriteResult Write(uint8_t) noexcept override {
    written.fetch_add(1);
    return {};
  }
  const std::string& Device() const override { return device_; }
  static inline std::atomic<long> written{0};

 private:
  std::string device_ = "/dev/ttyUSB1";
};

// The markers are handed to their own thread without an allocation or a write on this one.
TEST(EventPathAllocationTest, SendingMarkersAllocatesNothingOnTheEventPath) {
  trigger::MarkerLink markers([](const trigger::TriggerSettings&, std::string*) {
    return std::make_unique<TakingOutput>();
  });
  const long before = TakingOutput::written.load();
  ExpectEventPathAllocatesNothing(&markers);
  ASSERT_NE(markers.sender(), nullptr);
  EXPECT_TRUE(markers.sender()->Drain(std::chrono::milliseconds(2000)));
  EXPECT_GT(TakingOutput::written.load() - before, 20);
}

// A presented run's frames and probe onsets are kept in room taken before the run: a frame's
// completion at every refresh of a long run, and a probe every two seconds, allocate nothing.
TEST(EventPathAllocationTest, KeepingThePresentedFramesAllocatesNothing) {
  OnsetLedger ledger(nullptr, [] { return static_cast<double>(MonotonicNowNs()) / 1e9; });
  ledger.PresentingStarted();
  ledger.Onset({.kind = OnsetKind::kRunStart});
  counted_thread = true;
  const long before = allocations.load();
  for (uint32_t i = 1; i <= 60'000; ++i) {
    const uint64_t now = static_cast<uint64_t>(MonotonicNowNs());
    if (i % 120 == 0) {
      const uint64_t ticket = ledger.ProbeFrameQueued(3);
      ledger.Onset(
          {.kind = OnsetKind::kProbe, .seconds = static_cast<double>(now) / 1e9, .digit = 3});
      ledger.ProbeFramePresented(ticket, {i, i, now, 0, "suboptimal copy"});
    }
    FrameRow row;
    row.serial = i;
    row.msc = i;
    row.ust_ns = now;
    ledger.FrameCompleted(row);
  }
  counted_thread = false;
  EXPECT_EQ(allocations.load() - before, 0);
  ledger.Onset({.kind = OnsetKind::kRunEnd});
  const PresentedOnsets onsets = ledger.TakePresentedOnsets();
  EXPECT_EQ(onsets.frames.size(), 60'000u);
  EXPECT_EQ(onsets.probes.size(), 500u);
}

}  // namespace
}  // namespace dualtask
