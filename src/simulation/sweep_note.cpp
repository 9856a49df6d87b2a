/*
 * Sets the rows of a lambda sweep against the λ at which the linear loop stops being stable, in a
 * few lines that begin with "#". LambdaSweepNote takes the theory from LoopOf and
 * InstabilityLambda, the measured onset from TrackingErrorOnset and the crossing of the error rate
 * from SweepKnee. Each of the three may be absent, and the wording changes with what was found.
 */
#include "simulation/sweep_note.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace dualtask::simulation {

LoopSettings LoopOf(const SimulationSettings& settings) {
  LoopSettings loop;
  loop.lambda = settings.lambda;
  loop.gain = settings.gain;
  loop.operator_k = settings.participant.tracking.gain_k;
  loop.operator_rate = settings.participant.tracking.rate_k;
  loop.delay_steps = DelaySteps(settings.participant.tracking.delay_seconds, settings.refresh);
  // Halves the refresh rate and drops the remainder: 100 gives 50 updates per second, 75 gives 37.
  loop.updates_per_second = static_cast<int32_t>(settings.refresh >> 1);
  return loop;
}

// The result points into rows, so the vector must outlive it and stay unchanged meanwhile.
std::optional<TrackingOnset> TrackingErrorOnset(const std::vector<SweepRow>& rows) {
  if (rows.size() < 2) return std::nullopt;
  double low = rows.front().mean.aae;
  double high = low;
  for (const SweepRow& row : rows) {
    low = std::min(low, row.mean.aae);
    high = std::max(high, row.mean.aae);
  }
  // A smallest error of 0 would leave no finite growth to compare; the negated test refuses NaN as
  // well. With a smallest AAE of 2 px, a largest of 19 gives no onset and one of 20 does.
  if (!(low > 0) || high < kOnsetAaeGrowth * low) return std::nullopt;
  // Near the edge a stable loop already amplifies the noise more with every step of λ (the more
  // so the noisier the hand), so no fixed level marks the loss; the step where the error grows by
  // the largest factor does.
  std::size_t steepest = 0;
  double largest = 0;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const double growth = rows[i].mean.aae / std::max(rows[i - 1].mean.aae, low);
    // AAEs of 2, 3, 30 and 60 grow by 1.5, 10 and 2, so the second step wins. Of equal steps the
    // first is kept.
    if (growth > largest) {
      largest = growth;
      steepest = i;
    }
  }
  // Growth between ordinary numbers is above 0, since low is, so the first step already sets
  // steepest to 1 and the index below it exists.
  const SweepRow& below = rows[steepest - 1];
  const SweepRow& above = rows[steepest];
  return TrackingOnset{(below.value + above.value) / 2, &below, &above};
}

namespace {

// "(+2.6 % of theory)", or nothing where the theory has no λ to compare with.
std::string OfTheory(double lambda, double theory) {
  if (!(theory > 0)) return "";
  char text[64];
  // A measured 4.1 against a theoretical 4 gives 100 * (1.025 - 1), printed as +2.5 %.
  std::snprintf(text, sizeof text, " (%+.1f %% of theory)", 100 * (lambda / theory - 1));
  return text;
}

}  // namespace

std::string LambdaSweepNote(const SimulationSettings& settings, const std::vector<SweepRow>& rows) {
  const LoopSettings loop = LoopOf(settings);
  const double theory = InstabilityLambda(loop);
  char text[512];
  std::snprintf(text, sizeof text,
                "# theory: the loop (K %g, rate %g s, delay %d steps, gain %g, %d updates/s) ",
                loop.operator_k, loop.operator_rate, loop.delay_steps, loop.gain,
                loop.updates_per_second);
  // Copied out at once, because the lines that follow reuse the buffer.
  std::string note = text;
  if (theory > 0) {
    std::snprintf(text, sizeof text, "stops being stable at lambda %.3f\n", theory);
  } else {
    std::snprintf(text, sizeof text, "is stable at no lambda above 0\n");
  }
  note += text;
  const std::optional<TrackingOnset> onset = TrackingErrorOnset(rows);
  if (onset) {
    std::snprintf(text, sizeof text,
                  "# tracking error: leaves its stable range between lambda %g and %g (AAE %.2f "
                  "to %.2f px): onset %.3f",
                  onset->below->value, onset->above->value, onset->below->mean.aae,
                  onset->above->mean.aae, onset->lambda);
    note += text + OfTheory(onset->lambda, theory) + "\n";
  } else {
    note +=
        "# tracking error: no onset of instability in the sweep (the AAE never grows tenfold)\n";
  }
  if (const auto knee = SweepKnee(rows, kKneeErrorsPerMinute)) {
    std::snprintf(text, sizeof text, "# errors: %g errors per minute reached at lambda %.3f",
                  kKneeErrorsPerMinute, *knee);
    note += text + OfTheory(*knee, theory) + "\n";
  } else {
    std::snprintf(text, sizeof text, "# errors: the error rate never crosses %g per minute\n",
                  kKneeErrorsPerMinute);
    note += text;
  }
  if (theory > 0) {
    note += onset ? "# the theory's lambda is compared with the tracking error's onset\n"
                  : "# the theory's lambda has no onset in the sweep to be compared with\n";
  }
  return note;
}

}  // namespace dualtask::simulation
