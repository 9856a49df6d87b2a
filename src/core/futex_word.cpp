#include "core/futex_word.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

namespace dualtask {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
                  std::atomic<uint32_t>::is_always_lock_free,
              "the futex works on the word itself");

namespace {

long Futex(const std::atomic<uint32_t>& word, int op, uint32_t value) noexcept {
  // The kernel reads the word without writing it for a wait and never touches it for a wake.
  auto* address = const_cast<uint32_t*>(reinterpret_cast<const volatile uint32_t*>(&word));
  return ::syscall(SYS_futex, address, op, value, nullptr, nullptr, 0);
}

}  // namespace

void WaitWhileEqual(const std::atomic<uint32_t>& word, uint32_t value) noexcept {
  // The kernel compares the word with `value` under its own lock before it sleeps, so a wake
  // after the store can never be missed; an interrupted or spurious return looks again.
  while (word.load(std::memory_order_acquire) == value) {
    Futex(word, FUTEX_WAIT_PRIVATE, value);
  }
}

void WakeOne(std::atomic<uint32_t>& word) noexcept {
  Futex(word, FUTEX_WAKE_PRIVATE, 1);
}

void WakeAll(std::atomic<uint32_t>& word) noexcept {
  Futex(word, FUTEX_WAKE_PRIVATE, INT_MAX);
}

}  // namespace dualtask
