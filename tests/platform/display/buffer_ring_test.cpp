#include "platform/display/buffer_ring.h"

#include <gtest/gtest.h>

namespace dualtask::display {
namespace {

// The pictures go into the buffers in turn, never into one the server still reads: the search
// for a free one starts after the buffer queued last, not at the first buffer, so the one drawn
// into is the one the server had longest.
TEST(BufferRing, HandsTheBuffersInTurnAndNeverOneTheServerHolds) {
  BufferRing ring;
  EXPECT_EQ(ring.Hand(), 0);
  EXPECT_EQ(ring.Queue(), 0);
  EXPECT_EQ(ring.Hand(), 1);
  EXPECT_EQ(ring.Hand(), 1);  // asked again before it was queued: the same buffer
  EXPECT_EQ(ring.Queue(), 1);
  ring.Release(0);
  EXPECT_EQ(ring.Hand(), 2);  // after the one queued last, though buffer 0 is free again
  EXPECT_EQ(ring.Queue(), 2);
  EXPECT_EQ(ring.Hand(), 0);  // round again
  EXPECT_EQ(ring.Queue(), 0);
  EXPECT_TRUE(ring.busy(0) && ring.busy(1) && ring.busy(2));

  // Every buffer held: nothing to draw into, nothing to queue, until one comes back.
  EXPECT_EQ(ring.Hand(), -1);
  EXPECT_EQ(ring.Queue(), -1);
  ring.Release(2);
  EXPECT_EQ(ring.Hand(), 2);  // the only free one, though 1 comes after 0
  EXPECT_EQ(ring.handed(), 2);
  EXPECT_EQ(ring.Queue(), 2);
  EXPECT_EQ(ring.handed(), -1);
  EXPECT_EQ(ring.Queue(), -1);  // queued once only
}

}  // namespace
}  // namespace dualtask::display
