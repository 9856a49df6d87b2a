#pragma once

#include <cstdint>

namespace dualtask {

// Answer classes; the labels are written in the result files.
enum AnswerClass : int32_t {
  kMiss2 = 0,
  kHit = 1,
  kCorrectRejection = 2,
  kFalseAlarm = 3,
  kMiss1 = 4
};

// Trial phases of the memory search task.
enum TrialPhaseCode : int32_t {
  kPhasePause = 0,
  kPhaseFeedback = 1,
  kPhaseAnswer = 2,
  kPhaseProbe = 3
};

}  // namespace dualtask
