#pragma once

// A bounded queue of fixed-size items, lock-free for several producers and one consumer, that
// never allocates after construction: the hand-over from the timing threads to the marker sender.
// Each cell carries a sequence number that tells whether it is free for the producer of a given
// turn or filled for the consumer.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace dualtask::trigger {

template <typename Item>
class MarkerQueue {
 public:
  // `capacity` is rounded up to a power of two.
  explicit MarkerQueue(std::size_t capacity) {
    std::size_t size = 2;
    while (size < capacity) size *= 2;
    mask_ = size - 1;
    cells_ = std::make_unique<Cell[]>(size);
    for (std::size_t i = 0; i < size; ++i) cells_[i].sequence.store(i, std::memory_order_relaxed);
  }

  // False when the queue is full; the item is then not queued.
  bool TryPush(const Item& item) noexcept {
    std::size_t position = tail_.load(std::memory_order_relaxed);
    for (;;) {
      Cell& cell = cells_[position & mask_];
      const std::size_t sequence = cell.sequence.load(std::memory_order_acquire);
      const auto difference =
          static_cast<std::ptrdiff_t>(sequence) - static_cast<std::ptrdiff_t>(position);
      if (difference == 0) {
        if (tail_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
          cell.item = item;
          cell.sequence.store(position + 1, std::memory_order_release);
          return true;
        }
      } else if (difference < 0) {
        return false;
      } else {
        position = tail_.load(std::memory_order_relaxed);
      }
    }
  }

  // The one consumer: false when nothing is queued.
  bool TryPop(Item& item) noexcept {
    Cell& cell = cells_[head_ & mask_];
    const std::size_t sequence = cell.sequence.load(std::memory_order_acquire);
    if (sequence != head_ + 1) return false;
    item = cell.item;
    cell.sequence.store(head_ + mask_ + 1, std::memory_order_release);
    ++head_;
    return true;
  }

 private:
  struct Cell {
    std::atomic<std::size_t> sequence{0};
    Item item{};
  };
  std::unique_ptr<Cell[]> cells_;
  std::size_t mask_ = 0;
  alignas(64) std::atomic<std::size_t> tail_{0};
  alignas(64) std::size_t head_ = 0;
};

}  // namespace dualtask::trigger
