#pragma once

#include <cstdint>

#include "simulation/random_source.h"

namespace dualtask::simulation {

struct MemoryResponderSettings {
  double p_correct = 0.95;  // share of answers that are right
  // Ex-Gaussian reaction time, in milliseconds from the probe's onset.
  double rt_mu_ms = 500;
  double rt_sigma_ms = 60;
  double rt_tau_ms = 180;
  double miss_rate = 0;  // share of probes left unanswered
};

// The participant's decision on one probe.
struct PlannedAnswer {
  bool answers = false;  // false: the probe is left unanswered
  bool yes = false;      // "the digit is in the set"
  double seconds = 0;    // reaction time from the probe's onset
};

// The memory search half of a participant: it knows whether a probe belongs to the set it
// memorised and answers right with probability p, after an ex-Gaussian time.
class MemoryResponder {
 public:
  MemoryResponder(const MemoryResponderSettings& settings, uint64_t seed);

  PlannedAnswer Decide(bool probe_in_set);

 private:
  MemoryResponderSettings settings_;
  RandomSource random_;
};

}  // namespace dualtask::simulation
