#pragma once

// The latest vblank the X Present back end saw, for whoever presents the participant's frames: the
// count of the refresh a frame asked for now would be shown at. Published by the polling thread,
// read on the main thread.

#include <cstdint>
#include <optional>

namespace dualtask::timing {

struct PresentVblank {
  uint64_t msc = 0;
  uint64_t ust_ns = 0;  // monotonic clock
  uint64_t period_ns = 0;
};

void PublishPresentVblank(const PresentVblank& vblank);
// The back end ended: nothing is published until one starts again.
void WithdrawPresentVblank();
// nullopt while no X Present back end runs.
std::optional<PresentVblank> LatestPresentVblank();

// The count of the refresh going on at `now_ns`, extrapolated from the latest vblank.
uint64_t MscAt(const PresentVblank& vblank, uint64_t now_ns);

}  // namespace dualtask::timing
