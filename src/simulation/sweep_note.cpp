/*
 * Sets the stability limit computed from the settings beside the knee measured in a sweep's rows,
 * as text lines starting with "#".
 */
#include "simulation/sweep_note.h"

#include <cstdio>

namespace dualtask::simulation {

LoopSettings LoopOf(const SimulationSettings& settings) {
  LoopSettings loop;
  loop.lambda = settings.lambda;
  loop.gain = settings.gain;
  loop.operator_k = settings.participant.tracking.gain_k;
  loop.operator_rate = settings.participant.tracking.rate_k;
  loop.delay_steps = DelaySteps(settings.participant.tracking.delay_seconds, settings.refresh);
  // Half the refresh rate in whole updates: 100 gives 50, 75 gives 37.
  loop.updates_per_second = static_cast<int32_t>(settings.refresh >> 1);
  return loop;
}

std::string LambdaSweepNote(const SimulationSettings& settings, const std::vector<SweepRow>& rows) {
  const LoopSettings loop = LoopOf(settings);
  const double theory = InstabilityLambda(loop);
  char text[512];
  std::snprintf(text, sizeof text,
                "# theory: the loop (K %g, rate %g s, delay %d steps, gain %g, %d updates/s) "
                "stops being stable at lambda %.3f\n",
                loop.operator_k, loop.operator_rate, loop.delay_steps, loop.gain,
                loop.updates_per_second, theory);
  std::string note = text;
  // The first line is already copied into `note`, so the buffer is reused. A knee at 3.3 against a
  // theory of 3.0 reads +10.0 %; a theory of 0 or less prints 0.0, which avoids dividing by zero.
  if (const auto knee = SweepKnee(rows, kKneeErrorsPerMinute)) {
    std::snprintf(text, sizeof text,
                  "# sweep: %g errors per minute reached at lambda %.3f (%+.1f %% of theory)\n",
                  kKneeErrorsPerMinute, *knee, theory > 0 ? 100 * (*knee / theory - 1) : 0.0);
  } else {
    std::snprintf(text, sizeof text, "# sweep: the error rate never crosses %g per minute\n",
                  kKneeErrorsPerMinute);
  }
  return note + text;
}

}  // namespace dualtask::simulation
