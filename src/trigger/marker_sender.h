#pragma once

// Sends marker bytes from a thread of its own, so that no timing thread ever waits for a device.
// A caller reserves a slot of the record, queues it and wakes the sender; the sender writes the
// byte, stamps the time the write returned and completes the slot. The record is allocated once
// and keeps every marker of the session, sent or not.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "trigger/marker_queue.h"
#include "trigger/marker_table.h"
#include "trigger/trigger_output.h"

namespace dualtask::trigger {

using MarkerClock = std::chrono::steady_clock;

// One marker as recorded: what the caller handed in, and what became of it.
struct SentMarker {
  uint32_t run = 0;
  Marker marker = Marker::kRunStart;
  uint8_t code = 0;
  WriteOutcome outcome = WriteOutcome::kWritten;
  double onset_s = 0;  // the onset's run time
  MarkerClock::time_point onset{};
  MarkerClock::time_point written{};  // when the write returned; unset when not written
};

class MarkerSender {
 public:
  static constexpr std::size_t kDefaultRecordCapacity = 65536;
  static constexpr std::size_t kQueueCapacity = 256;

  explicit MarkerSender(std::unique_ptr<TriggerOutput> output,
                        std::size_t record_capacity = kDefaultRecordCapacity);
  // Writes what is still queued, then joins the thread.
  ~MarkerSender();
  MarkerSender(const MarkerSender&) = delete;
  MarkerSender& operator=(const MarkerSender&) = delete;

  // Any thread: never blocks, never allocates. A marker that finds the queue full or the device
  // gone is recorded as not sent; one that finds the record full is only counted (Overflow).
  void Send(uint32_t run, Marker marker, uint8_t code, double onset_s,
            MarkerClock::time_point onset) noexcept;

  // Waits up to `limit` until every marker handed to Send is written or given up.
  bool Drain(std::chrono::milliseconds limit) const;

  // Slots handed out so far; a slot below Completed() may be read.
  std::size_t Reserved() const;
  // True and the entry when slot `index` is complete.
  bool Recorded(std::size_t index, SentMarker* marker) const;
  uint64_t Overflow() const { return overflow_.load(std::memory_order_relaxed); }

  // The device failed: its error number, 0 while it works.
  int GoneError() const { return gone_error_.load(std::memory_order_acquire); }
  // Markers the device did not take at once, and the error number of the first of them.
  uint64_t BusyCount() const { return busy_count_.load(std::memory_order_acquire); }
  int BusyError() const { return busy_error_.load(std::memory_order_relaxed); }

  const TriggerOutput& output() const { return *output_; }

 private:
  struct Slot {
    SentMarker marker;
    std::atomic<bool> complete{false};
  };

  void Run();
  void WriteSlot(Slot& slot) noexcept;
  void Complete(Slot& slot, WriteOutcome outcome) noexcept;

  std::unique_ptr<TriggerOutput> output_;
  std::unique_ptr<Slot[]> slots_;
  std::size_t capacity_;
  MarkerQueue<uint32_t> queue_{kQueueCapacity};
  std::atomic<std::size_t> reserved_{0};
  std::atomic<uint64_t> overflow_{0};
  std::atomic<int> gone_error_{0};
  std::atomic<uint64_t> busy_count_{0};
  std::atomic<int> busy_error_{0};
  std::atomic<uint32_t> wake_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace dualtask::trigger
