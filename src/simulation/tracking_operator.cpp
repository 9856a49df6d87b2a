#include "simulation/tracking_operator.h"

#include <algorithm>
#include <cmath>

namespace dualtask::simulation {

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

}  // namespace dualtask::simulation
