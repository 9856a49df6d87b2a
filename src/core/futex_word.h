#pragma once

// Waiting on an atomic word and waking its waiter, straight through the kernel's futex.
//
// std::atomic's wait and notify in the C++ library this program is built with (GCC 12's
// libstdc++) can lose a wake-up: a thread ping-ponging with another through two words was seen
// asleep in wait() although the word no longer held the value it waited on. The polling thread's
// hand-off and the marker sender wait this way, and one lost wake-up would stop a run's refreshes
// or hold a marker back until the next, so they call the futex themselves.

#include <atomic>
#include <cstdint>

namespace dualtask {

// Returns once `word` no longer holds `value` (at once when it already does not).
void WaitWhileEqual(const std::atomic<uint32_t>& word, uint32_t value) noexcept;
// Wakes one thread waiting on `word`, or every one.
void WakeOne(std::atomic<uint32_t>& word) noexcept;
void WakeAll(std::atomic<uint32_t>& word) noexcept;

}  // namespace dualtask
