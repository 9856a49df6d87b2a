#pragma once

#include <cstdint>
#include <random>

namespace dualtask {

// The session's one pseudo-random generator: seeded from the clock whenever a memory set is
// chosen, then drawn by that set's digits, the probes and the cursor's restarts. They share one
// generator so that a seed plays the draws in the order every earlier session had; a generator
// per task would change the digits of every session.
class TaskRandom {
 public:
  void Seed(uint32_t seed) { generator_.seed(seed); }
  // A uniform integer in 0..range-1; range must be at least 1.
  int32_t Below(int32_t range) {
    return std::uniform_int_distribution<int32_t>(0, range - 1)(generator_);
  }

 private:
  std::mt19937 generator_;
};

}  // namespace dualtask
