#include "simulation/tracking_operator.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace dualtask::simulation {
namespace {

constexpr int32_t kNotSeen = std::numeric_limits<int32_t>::min();
// The rate term compares two sightings one tracking step (two refresh periods) apart.
constexpr int32_t kRateSpan = 2;

}  // namespace

TrackingOperator::TrackingOperator(const TrackingOperatorSettings& settings, uint32_t refresh_rate,
                                   uint64_t seed)
    : settings_(settings),
      refresh_rate_(std::max<uint32_t>(refresh_rate, 1)),
      // Acting in the period after the one seen is the shortest reaction there is.
      delay_refreshes_(std::max<int32_t>(
          1, static_cast<int32_t>(std::lround(settings.delay_seconds * refresh_rate_)))),
      random_(seed),
      seen_(static_cast<std::size_t>(delay_refreshes_ + kRateSpan + 1), kNotSeen) {}

void TrackingOperator::Forget() {
  std::fill(seen_.begin(), seen_.end(), kNotSeen);
}

void TrackingOperator::See(std::optional<int32_t> offset) {
  newest_ = newest_ + 1 == seen_.size() ? 0 : newest_ + 1;
  seen_[newest_] = offset.value_or(kNotSeen);
}

std::optional<int32_t> TrackingOperator::Seen(int32_t refreshes_ago) const {
  const std::size_t size = seen_.size();
  // refreshes_ago is at most the ring's size: one wrap at most, and no division each refresh.
  std::size_t index = newest_ + size - static_cast<std::size_t>(refreshes_ago);
  if (index >= size) index -= size;
  if (seen_[index] == kNotSeen) return std::nullopt;
  return seen_[index];
}

std::optional<double> TrackingOperator::HandOffset() {
  // The hand acts in the next period on what was seen delay periods before it.
  const std::optional<int32_t> x = Seen(delay_refreshes_ - 1);
  if (!x) return std::nullopt;
  double u = -settings_.gain_k * *x;
  if (settings_.rate_k != 0) {
    if (const std::optional<int32_t> earlier = Seen(delay_refreshes_ - 1 + kRateSpan)) {
      const double speed = (*x - *earlier) * static_cast<double>(refresh_rate_) / kRateSpan;
      u -= settings_.rate_k * speed;
    }
  }
  if (settings_.noise_pixels > 0) u += random_.Normal(0, settings_.noise_pixels);
  return u;
}

}  // namespace dualtask::simulation
