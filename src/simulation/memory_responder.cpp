#include "simulation/memory_responder.h"

#include <algorithm>

namespace dualtask::simulation {

MemoryResponder::MemoryResponder(const MemoryResponderSettings& settings, uint64_t seed)
    : settings_(settings), random_(seed) {}

PlannedAnswer MemoryResponder::Decide(bool probe_in_set) {
  PlannedAnswer answer;
  // Every draw is made for every probe, so that changing one setting does not reshuffle the
  // others' draws.
  const bool misses = random_.Chance(settings_.miss_rate);
  const bool right = random_.Chance(settings_.p_correct);
  const double ms =
      random_.ExGaussian(settings_.rt_mu_ms, settings_.rt_sigma_ms, settings_.rt_tau_ms);
  answer.answers = !misses;
  answer.yes = right ? probe_in_set : !probe_in_set;
  // A hand cannot answer before the probe is there.
  answer.seconds = std::max(ms, 0.0) / 1000.0;
  return answer;
}

}  // namespace dualtask::simulation
