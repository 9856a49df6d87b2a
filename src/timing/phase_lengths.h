#pragma once

#include <cstdint>

namespace dualtask::timing {

// Lengths of the trial phases in video-timer events (one per display refresh), rounded down, for a
// display of `refresh_rate` Hz: nominally 1.5 s probe, 0.4 s answer window, 0.3 s feedback and
// 0.1 s pause. An answer during the probe counts once the probe countdown is at or below
// `earliest_answer`, that is 0.2 s after onset.
struct PhaseLengths {
  int32_t probe = 0;
  int32_t answer = 0;
  int32_t feedback = 0;
  int32_t pause = 0;
  int32_t earliest_answer = 0;
};

constexpr PhaseLengths PhaseLengthsFor(uint32_t refresh_rate) {
  return PhaseLengths{
      static_cast<int32_t>((3 * refresh_rate) >> 1), static_cast<int32_t>((4 * refresh_rate) / 10),
      static_cast<int32_t>((3 * refresh_rate) / 10), static_cast<int32_t>(refresh_rate / 10),
      static_cast<int32_t>(refresh_rate * 13 / 10)};
}

// A countdown of 0 means "no phase running", so a phase of 0 events would never end and the run
// would hang on its first pause. Below 10 Hz the pause is 0 events long: such a display cannot
// pace the task.
constexpr uint32_t kMinimumRefreshRate = 10;
constexpr bool RefreshRateCanPaceTrials(uint32_t refresh_rate) {
  return refresh_rate >= kMinimumRefreshRate;
}

}  // namespace dualtask::timing
