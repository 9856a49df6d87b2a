// The timing check's presented frames, answered by a fake server: which refresh each frame is
// meant for, how completions (on time, late, skipped, out of order, never) are counted, and the
// test picture itself.

#include "platform/display/timing_check_frames.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace dualtask::display {
namespace {

constexpr uint64_t kMs = 1'000'000;
constexpr uint64_t kPeriod = 10 * kMs;

// Three buffers like the real frames; the test says when the server is done with one and what
// it answered.
class FakeFrames final : public PresentedFrames {
 public:
  static constexpr int kWidth = 64;
  static constexpr int kHeight = 48;
  static constexpr int kStride = kWidth * 4 + 16;  // rows padded, as a server may have them

  FakeFrames() {
    // Whatever a buffer held before: the check must not rely on it being black.
    for (auto& b : buffers_) b.pixels.assign(static_cast<std::size_t>(kStride) * kHeight, 0xAB);
  }

  int width() const override { return kWidth; }
  int height() const override { return kHeight; }
  bool shared_memory() const override { return true; }
  int fd() const override { return -1; }
  bool Healthy() const override { return true; }

  uint8_t* NextBuffer(int& stride) override {
    stride = kStride;
    for (std::size_t i = 0; i < buffers_.size(); ++i) {
      if (!buffers_[i].busy) {
        handed_ = static_cast<int>(i);
        return buffers_[i].pixels.data();
      }
    }
    handed_ = -1;
    return nullptr;
  }

  uint32_t Present(uint64_t target_msc) override {
    if (handed_ < 0) return 0;
    buffers_[static_cast<std::size_t>(handed_)].busy = true;
    presented.push_back({++serial_, target_msc, handed_});
    handed_ = -1;
    return serial_;
  }

  std::vector<PresentCompletion> TakeCompletions() override {
    std::vector<PresentCompletion> out;
    out.swap(completions);
    return out;
  }

  // The server answers the `index`th frame handed over (0-based) and lets go of its buffer.
  void Answer(std::size_t index, uint64_t msc, uint64_t ust_ns,
              PresentMode mode = PresentMode::kCopy) {
    const Handed& h = presented.at(index);
    completions.push_back({h.serial, msc, ust_ns, mode});
    buffers_[static_cast<std::size_t>(h.buffer)].busy = false;
  }

  // The picture in the buffer of the `index`th frame.
  const uint8_t* Picture(std::size_t index) const {
    return buffers_[static_cast<std::size_t>(presented.at(index).buffer)].pixels.data();
  }

  struct Handed {
    uint32_t serial;
    uint64_t target_msc;
    int buffer;
  };
  std::vector<Handed> presented;
  std::vector<PresentCompletion> completions;

 private:
  struct Buffer {
    std::vector<uint8_t> pixels;
    bool busy = false;
  };
  std::array<Buffer, 3> buffers_;
  int handed_ = -1;
  uint32_t serial_ = 0;
};

struct Check {
  FakeFrames* fake;
  TimingCheckFrames frames;
  Check() : Check(std::make_unique<FakeFrames>()) {}
  explicit Check(std::unique_ptr<FakeFrames> f) : fake(f.get()), frames(std::move(f)) {}
};

// The vblank report of refresh `msc`, which began at msc periods.
PresentVblank VblankAt(uint64_t msc) {
  return {msc, msc * kPeriod, kPeriod};
}

TEST(TimingCheckFrames, CountsEachFrameAsItsCompletionSaysAndMeasuresRequestToCompletion) {
  Check check;
  TimingCheckFrames& frames = check.frames;
  FakeFrames& fake = *check.fake;
  // Each frame is handed over 2 ms into refresh 100 + i, for the next refresh. The vblank report
  // of refresh 100 stands for all: the refresh going on is extrapolated from it.
  for (uint64_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(frames.PresentNext(VblankAt(100), (100 + i) * kPeriod + 2 * kMs));
    EXPECT_EQ(fake.presented.back().target_msc, 101 + i);
    fake.Answer(i, 101 + i, (101 + i) * kPeriod);  // each at its refresh: 8 ms after the request
  }
  // A frame shown two refreshes late, and two frames for refresh 105 and 106 of which the first
  // is skipped: its notice comes after the newer frame's completion.
  ASSERT_TRUE(frames.PresentNext(VblankAt(100), 103 * kPeriod + 2 * kMs));
  fake.Answer(3, 106, 106 * kPeriod);  // meant for 104: 28 ms
  ASSERT_TRUE(frames.PresentNext(VblankAt(100), 104 * kPeriod + 9 * kMs));
  ASSERT_TRUE(frames.PresentNext(VblankAt(100), 105 * kPeriod + 1 * kMs));
  // A refresh caught up late in the same refresh: that one has its frame already.
  EXPECT_FALSE(frames.PresentNext(VblankAt(100), 105 * kPeriod + 3 * kMs));
  EXPECT_EQ(fake.presented.size(), 6u);
  fake.Answer(5, 106, 106 * kPeriod, PresentMode::kFlip);  // meant for 106: 9 ms
  fake.Answer(4, 106, 106 * kPeriod, PresentMode::kSkip);
  frames.TakeCompletions();

  const timing::PresentedCheckFigures f = frames.Figures();
  EXPECT_EQ(f.requested, 6);
  EXPECT_EQ(f.presented, 5);
  EXPECT_EQ(f.late, 1);
  EXPECT_EQ(f.most_late, 2);
  EXPECT_EQ(f.skipped, 1);
  EXPECT_EQ(f.held_back, 0);
  EXPECT_EQ(f.unanswered, 0);
  // Latencies of the shown frames: 8, 8, 8, 28, 9 ms.
  EXPECT_DOUBLE_EQ(f.latency_median_ms, 8.0);
  EXPECT_DOUBLE_EQ(f.latency_max_ms, 28.0);
  ASSERT_EQ(frames.answered().size(), 6u);
  EXPECT_EQ(frames.answered()[3].RefreshesLate(), 2u);
  EXPECT_EQ(frames.answered()[5].mode, PresentMode::kSkip);
  EXPECT_EQ(frames.waiting(), 0u);
}

TEST(TimingCheckFrames, BusyBuffersHoldFramesBackAndARestartCountsOnlyWhatFollows) {
  Check check;
  TimingCheckFrames& frames = check.frames;
  FakeFrames& fake = *check.fake;
  // A server that answers nothing: three frames go, the fourth refresh finds no free buffer.
  for (uint64_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(frames.PresentNext(VblankAt(10 + i), (10 + i) * kPeriod + kMs));
  }
  EXPECT_FALSE(frames.PresentNext(VblankAt(13), 13 * kPeriod + kMs));
  timing::PresentedCheckFigures f = frames.Figures();
  EXPECT_EQ(f.requested, 3);
  EXPECT_EQ(f.held_back, 1);
  EXPECT_EQ(f.unanswered, 3);
  EXPECT_EQ(f.presented, 0);

  // The count starts: the warm-up's frames come back after it and are not counted.
  frames.Restart();
  EXPECT_EQ(frames.Figures().unanswered, 0);
  fake.Answer(0, 11, 11 * kPeriod);
  fake.Answer(1, 12, 12 * kPeriod);
  EXPECT_TRUE(frames.PresentNext(VblankAt(14), 14 * kPeriod + kMs));
  fake.Answer(3, 15, 15 * kPeriod);
  frames.TakeCompletions();
  f = frames.Figures();
  EXPECT_EQ(f.requested, 1);
  EXPECT_EQ(f.presented, 1);
  EXPECT_EQ(f.held_back, 0);
  // Frame 2 of the warm-up never came back: no longer counted, but still waited for.
  EXPECT_EQ(f.unanswered, 0);
  EXPECT_EQ(frames.waiting(), 1u);
  EXPECT_DOUBLE_EQ(f.latency_median_ms, 9.0);

  // A frame that never comes back by the check's end is unanswered.
  EXPECT_TRUE(frames.PresentNext(VblankAt(15), 15 * kPeriod + kMs));
  EXPECT_EQ(frames.Figures().unanswered, 1);
}

TEST(TimingCheckFrames, ThePictureIsBlackWithACornerSquareLitOnEveryOtherFrame) {
  Check check;
  TimingCheckFrames& frames = check.frames;
  FakeFrames& fake = *check.fake;
  const int side = TimingCheckFrames::SquareSide(FakeFrames::kWidth, FakeFrames::kHeight);
  EXPECT_EQ(side, 6);
  auto pixel = [&](std::size_t frame, int x, int y) {
    uint32_t value;
    std::memcpy(&value, fake.Picture(frame) + y * FakeFrames::kStride + x * 4, 4);
    return value;
  };
  // Five frames through three buffers: each buffer is drawn again after carrying a picture.
  for (uint64_t i = 0; i < 5; ++i) {
    if (i >= 3) fake.Answer(i - 3, i - 2, (i - 2) * kPeriod);
    ASSERT_TRUE(frames.PresentNext(VblankAt(i), i * kPeriod + kMs));
    EXPECT_EQ(fake.presented.back().buffer, static_cast<int>(i % 3));
    const uint32_t square = i % 2 == 1 ? 0x00FFFFFFu : 0u;
    EXPECT_EQ(pixel(i, 0, 0), square) << i;
    EXPECT_EQ(pixel(i, side - 1, side - 1), square) << i;
    EXPECT_EQ(pixel(i, side, 0), 0u) << i;
    EXPECT_EQ(pixel(i, 0, side), 0u) << i;
    EXPECT_EQ(pixel(i, FakeFrames::kWidth - 1, FakeFrames::kHeight - 1), 0u) << i;
  }
  // The padding past a row's pixels is not the picture's: left as it was.
  EXPECT_EQ(fake.Picture(0)[FakeFrames::kWidth * 4], 0xAB);

  struct Case {
    int width, height, side;
  };
  for (const Case& c : {Case{1280, 1024, 128}, Case{1920, 1080, 135}, Case{4, 3, 1}}) {
    EXPECT_EQ(TimingCheckFrames::SquareSide(c.width, c.height), c.side) << c.width;
  }
}

}  // namespace
}  // namespace dualtask::display
