// The X Present back end's beam, fed with fabricated (MSC, UST) reports: what the polling thread
// reads between reports, the period measured through jittery stamps, and the watchdog's hand-over
// to the clock when reports stop.

#include "platform/display/present_timeline.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace dualtask::display {
namespace {

constexpr uint64_t kT0 = 5'000'000'000;  // the first report's time
constexpr uint64_t kMsc0 = 763'712;      // an X server's counter is far from 0

// A jittery server timer (Xvfb): each report `jitter_ns` either side of the true vblank.
std::vector<uint64_t> Stamps(uint64_t period_ns, int count, uint64_t jitter_ns, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int64_t> off(-static_cast<int64_t>(jitter_ns),
                                             static_cast<int64_t>(jitter_ns));
  std::vector<uint64_t> stamps;
  for (int i = 0; i < count; ++i) {
    stamps.push_back(kT0 + i * period_ns + (jitter_ns > 0 ? off(random) : 0));
  }
  return stamps;
}

TEST(PresentTimeline, MeasuresThePeriodThroughJitteryStamps) {
  struct Case {
    const char* what;
    uint64_t nominal_ns;  // what the mode says (or the 60-Hz stand-in)
    uint64_t true_ns;
    uint64_t jitter_ns;
    uint64_t tolerance_ns;
  };
  const Case cases[] = {
      {"a monitor at its mode's rate", 16'666'667, 16'666'667, 20'000, 2'000},
      {"Xvfb's timer, milliseconds of jitter", 16'666'667, 16'667'000, 3'000'000, 60'000},
      {"a 144 Hz monitor whose mode was not told", 16'666'667, 6'944'444, 0, 1'000},
      {"a 59.94 Hz mode", 16'683'350, 16'683'350, 50'000, 5'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PresentTimeline timeline(c.nominal_ns, 1000);
    // Until enough reports came, the nominal period holds.
    timeline.Reported(kMsc0, kT0);
    EXPECT_EQ(timeline.period_ns(), c.nominal_ns);
    const auto stamps = Stamps(c.true_ns, 200, c.jitter_ns, 7);
    for (std::size_t i = 1; i < stamps.size(); ++i) timeline.Reported(kMsc0 + i, stamps[i]);
    if (c.true_ns * 2 > c.nominal_ns) {
      EXPECT_NEAR(static_cast<double>(timeline.period_ns()), static_cast<double>(c.true_ns),
                  static_cast<double>(c.tolerance_ns));
    } else {
      // Less than half the mode's period is a fault of the reports, not a monitor: refused.
      EXPECT_EQ(timeline.period_ns(), c.nominal_ns);
    }
  }
}

TEST(PresentTimeline, TheLineAndTheFrameFollowTheLatestReport) {
  constexpr uint64_t kPeriod = 10'000'000;
  PresentTimeline timeline(kPeriod, 1000);
  EXPECT_EQ(timeline.LineAt(kT0), 0u);  // nothing reported yet
  timeline.Reported(kMsc0, kT0);
  EXPECT_EQ(timeline.LineAt(kT0 + kPeriod / 4), 250u);
  timing::FrameTiming frame = timeline.Frame();
  EXPECT_TRUE(frame.indexed);
  EXPECT_EQ(frame.index, 0u);
  EXPECT_EQ(frame.start_ns, kT0);
  EXPECT_EQ(frame.period_ns, kPeriod);
  EXPECT_EQ(frame.lines, 1000u);
  EXPECT_EQ(frame.read_ns, kT0 + kPeriod / 4);

  // Read before the server's report of the next frame arrived: extrapolated from the period.
  EXPECT_EQ(timeline.LineAt(kT0 + kPeriod + 1'000'000), 100u);
  frame = timeline.Frame();
  EXPECT_EQ(frame.index, 1u);
  EXPECT_EQ(frame.start_ns, kT0 + kPeriod);
  // Its report comes 2 ms late (a jittery server): the frame keeps its number, the line its stamp.
  timeline.Reported(kMsc0 + 1, kT0 + kPeriod + 2'000'000);
  EXPECT_EQ(timeline.LineAt(kT0 + kPeriod + 3'000'000), 100u);
  EXPECT_EQ(timeline.Frame().index, 1u);

  // Five frames pass unread: the report numbers them by the counter.
  timeline.Reported(kMsc0 + 6, kT0 + 6 * kPeriod);
  EXPECT_EQ(timeline.LineAt(kT0 + 6 * kPeriod + 9'999'000), 999u);
  EXPECT_EQ(timeline.Frame().index, 6u);

  // A late report of an older frame takes neither the number nor the start back.
  timeline.Reported(kMsc0 + 5, kT0 + 5 * kPeriod);
  EXPECT_EQ(timeline.Frame().index, 6u);
  EXPECT_EQ(timeline.Frame().start_ns, kT0 + 6 * kPeriod);
}

TEST(PresentTimeline, TheWatchdogHandsOverToTheClockAndBack) {
  constexpr uint64_t kPeriod = 10'000'000;
  PresentTimeline timeline(kPeriod, 1000, 4);
  for (uint64_t i = 0; i <= 20; ++i) {
    timeline.Reported(kMsc0 + i, kT0 + i * kPeriod);
    timeline.LineAt(kT0 + i * kPeriod + 1'000'000);
  }
  EXPECT_TRUE(timeline.TakeNotes().empty());
  const uint64_t last = kT0 + 20 * kPeriod;

  // Three refreshes unreported are a slow server, not yet a fault.
  timeline.LineAt(last + 3 * kPeriod + 500'000);
  EXPECT_FALSE(timeline.without_vblank());
  EXPECT_TRUE(timeline.TakeNotes().empty());
  EXPECT_EQ(timeline.Frame().index, 23u);

  // Past four: the watchdog speaks once, and every frame goes on being counted by the clock.
  std::vector<std::string> notes;
  for (uint64_t k = 4; k <= 50; ++k) {
    EXPECT_EQ(timeline.LineAt(last + k * kPeriod + 500'000), 50u);
    EXPECT_EQ(timeline.Frame().index, 20u + k);
    for (auto& note : timeline.TakeNotes()) notes.push_back(note);
  }
  EXPECT_TRUE(timeline.without_vblank());
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("no vblank from the X server"), std::string::npos) << notes[0];
  EXPECT_NE(notes[0].find("100.000 Hz"), std::string::npos) << notes[0];
  EXPECT_EQ(timeline.WithoutVblankNs(last + 51 * kPeriod), 50 * kPeriod);

  // Reports come back with a counter that stood still while the monitor was off: the times tell
  // how many frames passed, and the numbers never go back.
  timeline.Reported(kMsc0 + 21, last + 51 * kPeriod + 300'000);
  EXPECT_FALSE(timeline.without_vblank());
  timeline.LineAt(last + 51 * kPeriod + 400'000);
  EXPECT_EQ(timeline.Frame().index, 71u);
  notes = timeline.TakeNotes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("back after 500.3 ms"), std::string::npos) << notes[0];
  EXPECT_EQ(timeline.WithoutVblankNs(last + 60 * kPeriod), 50 * kPeriod + 300'000);
  timeline.Reported(kMsc0 + 22, last + 52 * kPeriod + 300'000);
  timeline.LineAt(last + 52 * kPeriod + 400'000);
  EXPECT_EQ(timeline.Frame().index, 72u);

  // The next run counts its own time without vblank.
  timeline.RestartWithoutVblank(last + 60 * kPeriod);
  EXPECT_EQ(timeline.WithoutVblankNs(last + 70 * kPeriod), 0u);
}

TEST(PresentTimeline, ARestartDuringAStretchLeavesTheTimeWithoutVblankInAll) {
  // The run's log restarts its count at each run's end; a check that measures over a span of its
  // own takes the difference of the count in all, which no restart moves.
  constexpr uint64_t kPeriod = 10'000'000;
  PresentTimeline timeline(kPeriod, 1000, 4);
  for (uint64_t i = 0; i <= 10; ++i) {
    timeline.Reported(kMsc0 + i, kT0 + i * kPeriod);
    timeline.LineAt(kT0 + i * kPeriod + 1'000'000);
  }
  const uint64_t last = kT0 + 10 * kPeriod;
  EXPECT_EQ(timeline.WithoutVblankInAllNs(last + 1'000'000), 0u);
  // A stretch from the first unreported refresh (last + 1 period) ...
  for (uint64_t k = 2; k <= 20; ++k) timeline.LineAt(last + k * kPeriod);
  ASSERT_TRUE(timeline.without_vblank());
  timeline.RestartWithoutVblank(last + 20 * kPeriod);
  EXPECT_EQ(timeline.WithoutVblankNs(last + 25 * kPeriod), 5 * kPeriod);
  EXPECT_EQ(timeline.WithoutVblankInAllNs(last + 25 * kPeriod), 24 * kPeriod);
  // ... that ends with the report 30 periods after the latest one.
  timeline.Reported(kMsc0 + 40, last + 30 * kPeriod);
  timeline.LineAt(last + 30 * kPeriod + 1'000'000);
  EXPECT_EQ(timeline.WithoutVblankInAllNs(last + 35 * kPeriod), 29 * kPeriod);
  timeline.RestartWithoutVblank(last + 35 * kPeriod);
  EXPECT_EQ(timeline.WithoutVblankNs(last + 36 * kPeriod), 0u);
  EXPECT_EQ(timeline.WithoutVblankInAllNs(last + 36 * kPeriod), 29 * kPeriod);
}

TEST(PresentTimeline, ATimerThatDidNotReadIsNoStall) {
  // Before and between runs nobody reads the beam and nobody takes the server's reports; the first
  // reading of the run finds the latest report seconds old. That is no stall of the server.
  constexpr uint64_t kPeriod = 10'000'000;
  PresentTimeline timeline(kPeriod, 1000, 4);
  timeline.Reported(kMsc0 - 100, kT0 - 100 * kPeriod);
  timeline.LineAt(kT0 + 1'000'000);
  EXPECT_FALSE(timeline.without_vblank());
  for (uint64_t i = 0; i <= 10; ++i) {
    timeline.Reported(kMsc0 + i, kT0 + i * kPeriod);
    timeline.LineAt(kT0 + i * kPeriod + 1'000'000);
  }
  const uint64_t resumed = kT0 + 3'000'000'000;
  timeline.LineAt(resumed);
  timeline.LineAt(resumed + 3 * kPeriod);
  EXPECT_FALSE(timeline.without_vblank());
  EXPECT_TRUE(timeline.TakeNotes().empty());
  // But reports that stay away once it reads again are.
  timeline.LineAt(resumed + 5 * kPeriod);
  EXPECT_TRUE(timeline.without_vblank());
  const auto notes = timeline.TakeNotes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("for 50.0 ms"), std::string::npos) << notes[0];
  EXPECT_EQ(timeline.WithoutVblankNs(resumed + 5 * kPeriod), 5 * kPeriod);
}

TEST(PresentTimeline, AStallingServerIsNotedAFewTimesThenCounted) {
  constexpr uint64_t kPeriod = 10'000'000;
  PresentTimeline timeline(kPeriod, 1000, 4);
  uint64_t msc = kMsc0;
  uint64_t t = kT0;
  for (int stall = 0; stall < 7; ++stall) {
    for (int i = 0; i < 10; ++i, ++msc, t += kPeriod) {
      timeline.Reported(msc, t);
      timeline.LineAt(t + 1'000'000);
    }
    for (int i = 0; i < 6; ++i) timeline.LineAt(t + i * kPeriod + 500'000);
    t += 6 * kPeriod;
    msc += 6;
  }
  timeline.Reported(msc, t);
  const auto notes = timeline.TakeNotes();
  ASSERT_EQ(notes.size(), 7u);  // three stretches, each stopped and back, and the rest counted
  EXPECT_NE(notes.back().find("4 more stretches without vblank"), std::string::npos)
      << notes.back();
  EXPECT_TRUE(timeline.TakeNotes().empty());
}

TEST(PresentTimeline, ASlowedSeriesDoesNotBendThePeriod) {
  // A server that times an off monitor at 1 Hz reports each of its frames a second apart.
  constexpr uint64_t kPeriod = 16'666'667;
  PresentTimeline timeline(kPeriod, 1000);
  uint64_t msc = kMsc0;
  uint64_t t = kT0;
  for (int i = 0; i < 30; ++i, ++msc, t += kPeriod) timeline.Reported(msc, t);
  for (int i = 0; i < 10; ++i, ++msc, t += 1'000'000'000) timeline.Reported(msc, t);
  EXPECT_NEAR(static_cast<double>(timeline.period_ns()), kPeriod, 1000);
}

}  // namespace
}  // namespace dualtask::display
