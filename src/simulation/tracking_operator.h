#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "simulation/random_source.h"

namespace dualtask::simulation {

struct TrackingOperatorSettings {
  double delay_seconds = 0.15;  // τ: from seeing the cursor to moving the hand
  double gain_k = 1.5;          // K: pixels of hand against each pixel of cursor offset
  double rate_k = 0;            // seconds: the hand also leans against the cursor's speed
  double noise_pixels = 2.0;    // motor noise, standard deviation of each hand position
};

// A person's hand in compensatory tracking: it moves the mouse against the cursor offset it saw a
// reaction time ago, u(t) = -K·x(t - τ) - R·x'(t - τ), plus motor noise. It knows nothing of the
// task's internals; it is shown the cursor once per refresh period and asked where the hand is.
class TrackingOperator {
 public:
  TrackingOperator(const TrackingOperatorSettings& settings, uint32_t refresh_rate, uint64_t seed);

  // Forgets what was seen: at a run's start and whenever the cursor is restarted, when the hand
  // waits to see the new cursor before it acts.
  void Forget();
  // What the eye took in at the end of a refresh period: the cursor's offset from the centre in
  // pixels, or nothing while the cursor is not being tracked (stopped at a boundary).
  void See(std::optional<int32_t> offset);
  // The hand's offset from the position that gives no input, for the next refresh period; nothing
  // while the hand has nothing to act on and stays where it was put.
  std::optional<double> HandOffset();

  // Refresh periods between seeing and acting.
  int32_t DelayRefreshes() const { return delay_refreshes_; }

 private:
  static constexpr int32_t kNotSeen = std::numeric_limits<int32_t>::min();
  // The rate term compares two sightings one tracking step (two refresh periods) apart.
  static constexpr int32_t kRateSpan = 2;

  // What was seen refreshes_ago periods before the newest sighting; kNotSeen for nothing.
  int32_t Seen(int32_t refreshes_ago) const;

  TrackingOperatorSettings settings_;
  uint32_t refresh_rate_;
  int32_t delay_refreshes_;
  RandomSource random_;
  // What was seen, newest at `newest_`; kNotSeen where nothing was.
  std::vector<int32_t> seen_;
  std::size_t newest_ = 0;
};

// See, Seen and HandOffset run at every refresh of a simulated session. They are inline so that
// their optionals vanish: passed and returned through memory, an optional's flag and value are
// written apart and read back as one, and the processor waits for the writes at each refresh.
inline void TrackingOperator::See(std::optional<int32_t> offset) {
  newest_ = newest_ + 1 == seen_.size() ? 0 : newest_ + 1;
  seen_[newest_] = offset.value_or(kNotSeen);
}

inline int32_t TrackingOperator::Seen(int32_t refreshes_ago) const {
  const std::size_t size = seen_.size();
  // refreshes_ago is at most the ring's size: one wrap at most, and no division each refresh.
  std::size_t index = newest_ + size - static_cast<std::size_t>(refreshes_ago);
  if (index >= size) index -= size;
  return seen_[index];
}

inline std::optional<double> TrackingOperator::HandOffset() {
  // The hand acts in the next period on what was seen delay periods before it.
  const int32_t x = Seen(delay_refreshes_ - 1);
  if (x == kNotSeen) return std::nullopt;
  double u = -settings_.gain_k * x;
  if (settings_.rate_k != 0) {
    if (const int32_t earlier = Seen(delay_refreshes_ - 1 + kRateSpan); earlier != kNotSeen) {
      const double speed = (x - earlier) * static_cast<double>(refresh_rate_) / kRateSpan;
      u -= settings_.rate_k * speed;
    }
  }
  if (settings_.noise_pixels > 0) u += random_.Normal(0, settings_.noise_pixels);
  return u;
}

}  // namespace dualtask::simulation
