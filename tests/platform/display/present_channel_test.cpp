// What the X Present back end and the participant's window tell each other.

#include "platform/display/present_channel.h"

#include <gtest/gtest.h>

namespace dualtask::display {
namespace {

constexpr uint64_t kMs = 1'000'000;

PresentedFrame Shown(uint64_t msc, uint64_t latency_ms) {
  PresentedFrame frame;
  frame.target_msc = msc;
  frame.msc = msc;
  frame.requested_ns = 1000 * kMs;
  frame.ust_ns = frame.requested_ns + latency_ms * kMs;
  return frame;
}

TEST(PresentChannel, TheTallyStartsAnewWhenTaken) {
  PresentChannel channel;
  FramePresenter& window_side = channel;
  window_side.FramePresented(Shown(1, 16));
  window_side.FramePresented(Shown(2, 18));
  EXPECT_EQ(channel.TakePresentedSummary(),
            "Presented: 2 frames, 0 late (up to 0 refreshes), 0 skipped; request to completion "
            "median 17.0 ms, max 18.0 ms");
  EXPECT_EQ(channel.TakePresentedSummary(), "");
}

TEST(PresentChannel, TheWindowSeesVblanksOnlyWhileABackEndRuns) {
  PresentChannel channel;
  EXPECT_FALSE(channel.LatestVblank());
  EXPECT_FALSE(channel.TimeWithoutVblankNs());

  int first = 0;
  channel.Started(&first, [] { return uint64_t{5}; });
  channel.Publish({100, 2000, 16'666'667});
  ASSERT_TRUE(channel.LatestVblank());
  EXPECT_EQ(channel.LatestVblank()->msc, 100u);
  EXPECT_EQ(channel.TimeWithoutVblankNs(), 5u);

  // A back end that replaces another starts before the old one ends: the old one's end must not
  // take the new one's reading away.
  int second = 0;
  channel.Started(&second, [] { return uint64_t{7}; });
  channel.Withdraw(&first);
  EXPECT_EQ(channel.TimeWithoutVblankNs(), 7u);

  channel.Withdraw(&second);
  EXPECT_FALSE(channel.TimeWithoutVblankNs());
  EXPECT_FALSE(channel.LatestVblank());
}

}  // namespace
}  // namespace dualtask::display
