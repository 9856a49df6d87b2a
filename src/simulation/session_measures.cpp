/*
 * Reduces a run to a handful of figures in one pass over its event list, whose records are read
 * from index 1 to count inclusive. Tracking sums are pooled as they come, each result is timed
 * against the latest probe onset before it, and the divisions wait until the pass is over.
 */
#include "simulation/session_measures.h"

#include <algorithm>
#include <cmath>

#include "experiment/session.h"
#include "recording/answer_classes.h"

namespace dualtask::simulation {

SessionMeasures MeasureSession(const Session& session) {
  const ResultSources sources = session.CollectResultSources();
  const EventList& events = *sources.events;
  const std::array<int32_t, 4>& memory_set = sources.memory_set;
  SessionMeasures m;
  Extended abs_sum = 0;
  Extended square_sum = 0;
  int64_t samples = 0;
  Extended onset = 0;
  bool onset_in_set = false;
  int32_t probes_in_set = 0;
  int32_t hits = 0;
  int32_t right = 0;
  double rt_sum = 0;
  for (uint16_t i = 1; i <= events.count; ++i) {
    const EventRecord& e = events.records[i];
    switch (e.kind) {
      case 'F':
        m.run_seconds = static_cast<double>(e.time);
        break;
      case 'U':
      case 'E':
        // Sums and sample counts are pooled rather than averaged per record, so longer stretches
        // weigh more: 300 over 100 samples and 100 over 10 give 400 / 110, about 3.6, not the 6.5
        // of averaging 3 and 10.
        abs_sum += e.tracking.abs_sum;
        square_sum += e.tracking.square_sum;
        samples += e.tracking.samples;
        break;
      case '2':
        if (e.probe.digit > 0) {
          onset = e.time;
          onset_in_set =
              std::find(memory_set.begin(), memory_set.end(), e.probe.digit) != memory_set.end();
          probes_in_set += onset_in_set ? 1 : 0;
        }
        break;
      case 'R':
        ++m.trials;
        // A miss counts as a trial but adds no time; otherwise an onset at 12.0 s and a result at
        // 12.65 s add 650 ms.
        if (e.result.answer_class != kMiss2) {
          ++m.answered;
          rt_sum += static_cast<double>(e.time - onset) * 1000.0;
        }
        hits += e.result.answer_class == kHit ? 1 : 0;
        right += e.result.answer_class == kHit || e.result.answer_class == kCorrectRejection;
        break;
      default:
        break;
    }
  }
  if (m.run_seconds > 0) {
    m.errors_per_minute = sources.tracking_errors * 60.0 / m.run_seconds;
  }
  if (samples > 0) {
    m.aae = static_cast<double>(abs_sum / samples);
    m.rms = std::sqrt(static_cast<double>(square_sum / samples));
  }
  if (probes_in_set > 0) m.hit_rate = static_cast<double>(hits) / probes_in_set;
  if (m.answered > 0) {
    m.proportion_correct = static_cast<double>(right) / m.answered;
    m.mean_rt_ms = rt_sum / m.answered;
  }
  m.score = sources.final_score;
  m.nominal_score = sources.nominal_score;
  return m;
}

}  // namespace dualtask::simulation
