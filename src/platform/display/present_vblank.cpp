/*
 * Holds one optional vblank record behind a mutex, so the publishing and reading threads exchange
 * whole copies; extrapolation then works on a copy without the lock.
 */
#include "platform/display/present_vblank.h"

#include <mutex>

namespace dualtask::timing {

namespace {

std::mutex& Guard() {
  static std::mutex guard;
  return guard;
}
std::optional<PresentVblank>& Latest() {
  static std::optional<PresentVblank> latest;
  return latest;
}

}  // namespace

void PublishPresentVblank(const PresentVblank& vblank) {
  std::lock_guard<std::mutex> lock(Guard());
  Latest() = vblank;
}

void WithdrawPresentVblank() {
  std::lock_guard<std::mutex> lock(Guard());
  Latest().reset();
}

std::optional<PresentVblank> LatestPresentVblank() {
  std::lock_guard<std::mutex> lock(Guard());
  return Latest();
}

uint64_t MscAt(const PresentVblank& vblank, uint64_t now_ns) {
  // An earlier time would wrap the unsigned subtraction. With msc 100, a 10 ms period and 25 ms
  // elapsed, the result is 102.
  if (now_ns <= vblank.ust_ns || vblank.period_ns == 0) return vblank.msc;
  return vblank.msc + (now_ns - vblank.ust_ns) / vblank.period_ns;
}

}  // namespace dualtask::timing
