#pragma once

#include <cstdint>

namespace dualtask {
class Session;
}

namespace dualtask::simulation {

// What a lab looks at when it pilots the task: one session's tracking and memory search figures,
// taken from the run's event list as the result files take them.
struct SessionMeasures {
  double run_seconds = 0;        // from the run's start to its end
  double errors_per_minute = 0;  // boundary errors
  double aae = 0;                // mean absolute cursor deviation, pixels
  double rms = 0;                // root mean square deviation, pixels
  int32_t trials = 0;
  int32_t answered = 0;           // trials with a valid answer
  double hit_rate = 0;            // HIT / probes in the memory set
  double proportion_correct = 0;  // (HIT + CR) / answered
  double mean_rt_ms = 0;          // over answered trials, probe onset to the answer
  int32_t score = 0;
  int32_t nominal_score = 0;
};

// The real run's measures, read after it has ended.
SessionMeasures MeasureSession(const Session& session);

}  // namespace dualtask::simulation
