/*
 * Picks free buffers round robin: Hand searches from next_ with wrap-around, and Queue consumes
 * the pick, so a second Queue returns -1.
 */
#include "platform/display/buffer_ring.h"

namespace dualtask::display {

int BufferRing::Hand() {
  handed_ = -1;
  for (int i = 0; i < kSize; ++i) {
    const int k = (next_ + i) % kSize;
    if (!busy_[k]) {
      handed_ = k;
      break;
    }
  }
  return handed_;
}

int BufferRing::Queue() {
  const int queued = handed_;
  if (queued < 0) return -1;
  busy_[queued] = true;
  next_ = (queued + 1) % kSize;
  handed_ = -1;
  return queued;
}

}  // namespace dualtask::display
