// The Wayland back end's beam, fed with fabricated presentation feedback: frames stamped by the
// hardware or not, a compositor without a frame counter, discarded frames, a change of the
// output's refresh, a stall, and the compositor's clock read as the monotonic clock.

#include "platform/display/wayland_feedback.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdint>
#include <string>
#include <vector>

namespace dualtask::display {
namespace {

constexpr uint64_t kT0 = 7'000'000'000;
constexpr uint32_t k60Hz = 16'666'667;
constexpr uint32_t kHardware = kFeedbackVsync | kFeedbackHwClock | kFeedbackHwCompletion;

bool Has(const std::vector<std::string>& notes, const std::string& part) {
  for (const std::string& note : notes) {
    if (note.find(part) != std::string::npos) return true;
  }
  return false;
}

TEST(WaylandFeedbackTimeline, HardwareFlagsAndFrameCounterAsTheCompositorSendsThem) {
  struct Case {
    const char* what;
    uint32_t flags;
    bool counter;  // the output keeps a frame counter (seq)
    bool hardware;
  };
  const Case cases[] = {
      {"a DRM compositor at the vblank", kHardware | kFeedbackZeroCopy, true, true},
      {"vsync and hardware clock, completion guessed", kFeedbackVsync | kFeedbackHwClock, true,
       false},
      {"a headless compositor's own clock", 0, false, false},
      {"vsync only, no counter", kFeedbackVsync, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WaylandFeedbackTimeline timeline(k60Hz, 1000);
    const uint64_t seq0 = 91'000;
    // Frame 5 is missing: the compositor presented nothing of ours at that refresh.
    for (int i = 0; i < 40; ++i) {
      if (i == 5) continue;
      timeline.Presented(kT0 + i * uint64_t{k60Hz}, k60Hz, c.counter ? seq0 + i : 0, c.flags);
    }
    EXPECT_EQ(timeline.hardware(), c.hardware);
    EXPECT_EQ(timeline.counter_seen(), c.counter);
    EXPECT_EQ(timeline.counts().presented, 39u);
    EXPECT_EQ(timeline.counts().without_hardware, c.hardware ? 0u : 39u);
    // The counter goes by the compositor's, or by the times where it keeps none: the missing
    // refresh is counted either way.
    EXPECT_EQ(timeline.msc() - (c.counter ? seq0 : 0), 39u);
    EXPECT_NEAR(static_cast<double>(timeline.period_ns()), k60Hz, 1000.0);
    // Between reports the beam goes on: half a frame after the latest, the line is mid-frame.
    const uint64_t latest = kT0 + 39 * uint64_t{k60Hz};
    EXPECT_NEAR(timeline.LineAt(latest + k60Hz / 2), 500, 2);
    EXPECT_EQ(timeline.Frame().start_ns, latest);
    EXPECT_TRUE(timeline.TakeNotes().empty());
  }
}

TEST(WaylandFeedbackTimeline, ACompositorPaintingSlowerThanItsRefreshIsMeasuredAtItsPace) {
  // A headless compositor claims 60 Hz but paints every 25 ms (its frame timer plus its repaint
  // window), and keeps no counter: one frame per report, at the pace it paints.
  WaylandFeedbackTimeline timeline(k60Hz, 1000);
  constexpr uint64_t kPaint = 25'100'000;
  for (int i = 0; i < 80; ++i) timeline.Presented(kT0 + i * kPaint + (i % 3) * 40'000, k60Hz, 0, 0);
  EXPECT_EQ(timeline.msc(), 79u);
  EXPECT_NEAR(static_cast<double>(timeline.period_ns()), kPaint, 100'000.0);
  EXPECT_TRUE(Has(timeline.TakeNotes(), "while its output's refresh is 60.000 Hz"));
}

TEST(WaylandFeedbackTimeline, DiscardedFramesAreCountedNotShown) {
  WaylandFeedbackTimeline timeline(k60Hz, 1000);
  timeline.Presented(kT0, k60Hz, 10, kHardware);
  timeline.Discarded();
  timeline.Discarded();
  timeline.Presented(kT0 + k60Hz, k60Hz, 11, kHardware);
  EXPECT_EQ(timeline.counts().discarded, 2u);
  EXPECT_EQ(timeline.counts().presented, 2u);
  EXPECT_EQ(timeline.msc(), 11u);
  const auto notes = timeline.TakeNotes();
  EXPECT_TRUE(Has(notes, "2 frames discarded")) << (notes.empty() ? "" : notes[0]);
  // Noted once.
  EXPECT_TRUE(timeline.TakeNotes().empty());
}

TEST(WaylandFeedbackTimeline, ARefreshChangeIsMeasuredAgainAndFramesNeverGoBack) {
  WaylandFeedbackTimeline timeline(k60Hz, 1000);
  uint64_t t = kT0;
  uint64_t seq = 500;
  for (int i = 0; i < 30; ++i, t += k60Hz) timeline.Presented(t, k60Hz, seq++, kHardware);
  timeline.LineAt(t - k60Hz + 1000);
  const uint64_t index_before = timeline.Frame().index;
  // The output switched to 144 Hz: less than half the old period, which a measurement alone
  // would refuse as a fault of the reports.
  constexpr uint32_t k144Hz = 6'944'444;
  for (int i = 0; i < 60; ++i, t += k144Hz) timeline.Presented(t, k144Hz, seq++, kHardware);
  EXPECT_NEAR(static_cast<double>(timeline.period_ns()), k144Hz, 1000.0);
  timeline.LineAt(t - k144Hz + 1000);
  EXPECT_GE(timeline.Frame().index, index_before + 59);
  const auto notes = timeline.TakeNotes();
  EXPECT_TRUE(Has(notes, "from 60.000 Hz to 144.000 Hz")) << (notes.empty() ? "" : notes[0]);
  // A compositor that rounds its rate a little differently is not a new mode.
  timeline.Presented(t, k144Hz + 3, seq++, kHardware);
  EXPECT_TRUE(timeline.TakeNotes().empty());
}

TEST(WaylandFeedbackTimeline, AStallIsWatchedAndTheFlagsChangesNoted) {
  WaylandFeedbackTimeline timeline(k60Hz, 1000);
  uint64_t t = kT0;
  for (int i = 0; i < 20; ++i, t += k60Hz) timeline.Presented(t, k60Hz, 100 + i, kHardware);
  timeline.LineAt(t);
  // Nothing for 10 refreshes: the compositor stopped repainting the surface.
  const uint64_t stall_end = t + 10 * uint64_t{k60Hz};
  for (uint64_t now = t; now < stall_end; now += k60Hz / 4) timeline.LineAt(now);
  EXPECT_TRUE(timeline.without_vblank());
  // Back, but its times are now the compositor's guess (a monitor switched to a software path).
  timeline.Presented(stall_end, k60Hz, 130, kFeedbackVsync);
  EXPECT_FALSE(timeline.without_vblank());
  EXPECT_FALSE(timeline.hardware());
  EXPECT_GT(timeline.WithoutVblankInAllNs(stall_end), 4 * uint64_t{k60Hz});
  const auto notes = timeline.TakeNotes();
  EXPECT_TRUE(Has(notes, "no vblank from the Wayland compositor"));
  EXPECT_TRUE(Has(notes, "back after"));
  EXPECT_TRUE(Has(notes, "not the hardware's (vsync)"));
  timeline.Presented(stall_end + k60Hz, k60Hz, 131, kHardware);
  EXPECT_TRUE(timeline.hardware());
  EXPECT_TRUE(Has(timeline.TakeNotes(), "the hardware's again"));
}

TEST(WaylandFeedbackTimeline, AnOlderFramesLateWordDoesNotTakeTheFrameBack) {
  WaylandFeedbackTimeline timeline(k60Hz, 1000);
  timeline.Presented(kT0, k60Hz, 40, kHardware);
  timeline.Presented(kT0 + k60Hz, k60Hz, 41, kHardware);
  timeline.Presented(kT0, k60Hz, 40, kHardware);
  EXPECT_EQ(timeline.msc(), 41u);
  EXPECT_EQ(timeline.latest_ns(), kT0 + k60Hz);
}

// A fabricated compositor clock: 3 s behind the monotonic clock, drifting 1 ms per read.
uint64_t fake_monotonic = 0;
int64_t fake_offset = 3'000'000'000;
int fake_reads = 0;
void FakePair(uint32_t, uint64_t& clock_ns, uint64_t& monotonic_ns) {
  ++fake_reads;
  monotonic_ns = fake_monotonic;
  clock_ns = static_cast<uint64_t>(static_cast<int64_t>(fake_monotonic) - fake_offset);
}

TEST(PresentationClock, ConvertsTheCompositorsClockAndMeasuresAgainAsItAges) {
  EXPECT_EQ(PresentationClock(CLOCK_MONOTONIC_RAW).Name(), "CLOCK_MONOTONIC_RAW");
  EXPECT_EQ(PresentationClock(CLOCK_MONOTONIC).Name(), "CLOCK_MONOTONIC");
  EXPECT_EQ(PresentationClock(77).Name(), "clock 77");
  // The monotonic clock itself passes as it is, unread.
  fake_reads = 0;
  PresentationClock same(CLOCK_MONOTONIC, FakePair);
  EXPECT_EQ(same.ToMonotonic(123, 1000), 123u);
  EXPECT_EQ(fake_reads, 0);

  PresentationClock raw(CLOCK_MONOTONIC_RAW, FakePair);
  fake_monotonic = 10'000'000'000;
  EXPECT_EQ(raw.ToMonotonic(7'000'000'000, fake_monotonic), 10'000'000'000u);
  // Within a quarter second the offset holds, whatever the clocks did meanwhile.
  fake_offset = 3'000'001'000;
  fake_monotonic += 100'000'000;
  EXPECT_EQ(raw.ToMonotonic(7'100'000'000, fake_monotonic), 10'100'000'000u);
  EXPECT_EQ(fake_reads, 1);
  // Older than that: measured again, and the drift is taken in.
  fake_monotonic += 200'000'000;
  EXPECT_EQ(raw.ToMonotonic(7'300'000'000, fake_monotonic), 10'300'001'000u);
  EXPECT_EQ(fake_reads, 2);

  // The system's own clocks: a stamp taken now on CLOCK_MONOTONIC_RAW lands within a
  // millisecond of now.
  PresentationClock system(CLOCK_MONOTONIC_RAW);
  timespec raw_now{}, mono_now{};
  clock_gettime(CLOCK_MONOTONIC_RAW, &raw_now);
  clock_gettime(CLOCK_MONOTONIC, &mono_now);
  const uint64_t raw_ns = static_cast<uint64_t>(raw_now.tv_sec) * 1'000'000'000ULL +
                          static_cast<uint64_t>(raw_now.tv_nsec);
  const uint64_t mono_ns = static_cast<uint64_t>(mono_now.tv_sec) * 1'000'000'000ULL +
                           static_cast<uint64_t>(mono_now.tv_nsec);
  EXPECT_NEAR(static_cast<double>(system.ToMonotonic(raw_ns, mono_ns)),
              static_cast<double>(mono_ns), 1e6);
}

TEST(FeedbackFlags, NamesWhatIsSet) {
  EXPECT_EQ(FeedbackFlagsText(0), "none");
  EXPECT_EQ(FeedbackFlagsText(kHardware | kFeedbackZeroCopy),
            "vsync, hw_clock, hw_completion, zero_copy");
  EXPECT_EQ(FeedbackFlagsText(kFeedbackHwClock), "hw_clock");
}

}  // namespace
}  // namespace dualtask::display
