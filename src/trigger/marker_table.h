#pragma once

// The markers a run sends to a recorder, each with its store key and default code. A code is a
// byte 1..255; 0 means the lab does not want that marker sent.

#include <array>
#include <cstdint>
#include <span>

#include "params/parameter_store.h"

namespace dualtask::trigger {

enum class Marker : uint8_t {
  kExerciseStart,
  kExerciseEnd,
  kRunStart,
  kRunEnd,
  kProbeInSet,
  kProbeOutOfSet,
  kAnswerYes,
  kAnswerNo,
  kAnswerNotCounted,
  kBoundaryError,
  kFeedbackStart,
  kFeedbackEnd,
};
constexpr std::size_t kMarkerCount = 12;

struct MarkerInfo {
  Marker marker;
  const params::IntegerKey* key;  // TRIGGER/<name>, holding the code
  const char* name;               // the event file's trial_type
  const char* description;        // for the event file's sidecar and the docs
};

// In the order of Marker.
std::span<const MarkerInfo> MarkerTable();
const MarkerInfo& InfoOf(Marker marker);

// The code of each marker, indexed by Marker; 0: not sent.
using MarkerCodes = std::array<uint8_t, kMarkerCount>;

}  // namespace dualtask::trigger
