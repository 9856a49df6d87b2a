/*
 * Moves marker bytes from the timing threads to a single device thread and keeps a record of what
 * became of them. Send fills a reserved slot and queues only its index; Run pops the indices and
 * WriteSlot puts each code on the device. Every slot that gets an index ends in Complete, whose
 * release store is what lets Drain and Recorded read the slot from another thread. Once
 * gone_error_ is set, both Send and WriteSlot give markers up without touching the device.
 */
#include "trigger/marker_sender.h"

#include <cerrno>

#include "core/futex_word.h"

namespace dualtask::trigger {

MarkerSender::MarkerSender(std::unique_ptr<TriggerOutput> output, std::size_t record_capacity)
    : output_(std::move(output)),
      slots_(std::make_unique<Slot[]>(record_capacity)),
      capacity_(record_capacity) {
  // Started in the body, when every member Run uses, the queue and the atomics included, is
  // already initialised.
  thread_ = std::thread([this] { Run(); });
}

MarkerSender::~MarkerSender() {
  stop_.store(true, std::memory_order_release);
  // Must follow the store to stop_: a sender that sees the new wake_ value then also sees stop_,
  // and one about to sleep finds the word changed and does not wait.
  wake_.fetch_add(1, std::memory_order_release);
  WakeOne(wake_);
  thread_.join();
}

void MarkerSender::Send(uint32_t run, Marker marker, uint8_t code, double onset_s,
                        MarkerClock::time_point onset) noexcept {
  const std::size_t index = reserved_.fetch_add(1, std::memory_order_acq_rel);
  if (index >= capacity_) {
    // The counter never drops below capacity_ here, so no index is given out twice. With a
    // capacity of 4, a fifth marker gets index 4, raises the count to 5 and puts it back to 4.
    reserved_.fetch_sub(1, std::memory_order_acq_rel);
    overflow_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  Slot& slot = slots_[index];
  slot.marker = SentMarker{run, marker, code, WriteOutcome::kWritten, onset_s, onset, {}};
  if (gone_error_.load(std::memory_order_acquire) != 0) {
    Complete(slot, WriteOutcome::kGone);
    return;
  }
  if (!queue_.TryPush(static_cast<uint32_t>(index))) {
    // The sender is that far behind: the device is not taking bytes.
    int expected = 0;
    // The exchange succeeds only from 0, so the first error stays. It precedes the release on
    // busy_count_, so a reader that sees the count also sees the error.
    busy_error_.compare_exchange_strong(expected, EAGAIN, std::memory_order_relaxed);
    busy_count_.fetch_add(1, std::memory_order_release);
    Complete(slot, WriteOutcome::kBusy);
    return;
  }
  wake_.fetch_add(1, std::memory_order_release);
  WakeOne(wake_);
}

void MarkerSender::Run() {
  for (;;) {
    // Read before the queue is emptied: a marker pushed after the last TryPop changes wake_, and
    // the wait on the old value returns at once instead of sleeping over it.
    const uint32_t seen = wake_.load(std::memory_order_acquire);
    uint32_t index = 0;
    while (queue_.TryPop(index)) WriteSlot(slots_[index]);
    // Markers may have been queued between the loop above and this check, so the queue is emptied
    // once more before the thread ends.
    if (stop_.load(std::memory_order_acquire)) {
      while (queue_.TryPop(index)) WriteSlot(slots_[index]);
      return;
    }
    WaitWhileEqual(wake_, seen);
  }
}

void MarkerSender::WriteSlot(Slot& slot) noexcept {
  if (gone_error_.load(std::memory_order_acquire) != 0) {
    Complete(slot, WriteOutcome::kGone);
    return;
  }
  const WriteResult result = output_->Write(slot.marker.code);
  slot.marker.written = MarkerClock::now();
  if (result.outcome == WriteOutcome::kGone) {
    // A failure without an error number is stored as EIO, because 0 means that the device works.
    gone_error_.store(result.error != 0 ? result.error : EIO, std::memory_order_release);
  } else if (result.outcome == WriteOutcome::kBusy) {
    int expected = 0;
    busy_error_.compare_exchange_strong(expected, result.error != 0 ? result.error : EAGAIN,
                                        std::memory_order_relaxed);
    busy_count_.fetch_add(1, std::memory_order_release);
  }
  // The record is complete before the pulse ends: the write is what the recorder sees.
  Complete(slot, result.outcome);
  if (result.outcome != WriteOutcome::kWritten) return;
  const auto pulse = output_->PulseWidth();
  if (pulse.count() <= 0) return;
  // The code stays on the lines for this long; later markers wait in the queue, so none is written
  // over a running pulse.
  std::this_thread::sleep_for(pulse);
  const WriteResult reset = output_->Reset();
  if (reset.outcome == WriteOutcome::kGone) {
    gone_error_.store(reset.error != 0 ? reset.error : EIO, std::memory_order_release);
  }
}

void MarkerSender::Complete(Slot& slot, WriteOutcome outcome) noexcept {
  slot.marker.outcome = outcome;
  slot.complete.store(true, std::memory_order_release);
}

bool MarkerSender::Drain(std::chrono::milliseconds limit) const {
  const auto deadline = MarkerClock::now() + limit;
  // A snapshot: markers reserved after this point do not prolong the wait.
  const std::size_t reserved = Reserved();
  for (std::size_t i = 0; i < reserved; ++i) {
    while (!slots_[i].complete.load(std::memory_order_acquire)) {
      if (MarkerClock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  return true;
}

std::size_t MarkerSender::Reserved() const {
  const std::size_t reserved = reserved_.load(std::memory_order_acquire);
  // The counter passes capacity_ for a moment while Send takes a reservation back; the clamp keeps
  // readers within slots_.
  return reserved < capacity_ ? reserved : capacity_;
}

bool MarkerSender::Recorded(std::size_t index, SentMarker* marker) const {
  if (index >= Reserved() || !slots_[index].complete.load(std::memory_order_acquire)) return false;
  *marker = slots_[index].marker;
  return true;
}

}  // namespace dualtask::trigger
