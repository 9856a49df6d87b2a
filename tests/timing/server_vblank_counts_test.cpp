// The display server's own vblank reports: jumps of its counter, the refreshes and the time they
// cover, and the intervals between its stamps, from fabricated report streams.

#include "timing/server_vblank_counts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "timing/timing_summary.h"

namespace dualtask::timing {
namespace {

constexpr uint64_t kPeriod = 16'666'667;

struct Stream {
  const char* what;
  std::vector<std::pair<uint64_t, uint64_t>> reports;  // msc, ust (ns)
  uint64_t reports_counted, jumps, unreported, jump_ns;
};

TEST(ServerVblankCounter, CountsJumpsOfTheCounterAndTheTimeTheyCover) {
  const uint64_t p = kPeriod;
  const Stream streams[] = {
      {"steady", {{10, 0}, {11, p}, {12, 2 * p}, {13, 3 * p}}, 4, 0, 0, 0},
      // A busy server stamped 33 ms between two reports whose counter rose by 2.
      {"one skipped", {{10, 0}, {11, p}, {13, 3 * p}, {14, 4 * p}}, 4, 1, 1, 2 * p},
      {"two jumps, one of three", {{10, 0}, {12, 2 * p}, {13, 3 * p}, {17, 7 * p}}, 4, 2, 4, 6 * p},
      // A late answer for an older refresh, or the same report twice, is not a new report.
      {"out of order and repeated", {{10, 0}, {11, p}, {11, p}, {10, 0}, {12, 2 * p}}, 3, 0, 0, 0},
      // The counter can jump while its stamps come a period apart (a server that renumbered its
      // CRTC): the count still says so, the time covered is what passed.
      {"counter jumps, time does not", {{10, 0}, {20, p}}, 2, 1, 9, p},
  };
  for (const Stream& s : streams) {
    ServerVblankCounter counter;
    for (const auto& [msc, ust] : s.reports) counter.Reported(msc, ust);
    const ServerVblankCounts c = counter.Read();
    EXPECT_EQ(c.reports, s.reports_counted) << s.what;
    EXPECT_EQ(c.jumps, s.jumps) << s.what;
    EXPECT_EQ(c.unreported, s.unreported) << s.what;
    EXPECT_EQ(c.jump_ns, s.jump_ns) << s.what;
  }
}

TEST(ServerVblankCounter, AStretchTheWatchdogCountedAndARestartAreNotJumps) {
  ServerVblankCounter counter;
  counter.Reported(10, 0);
  counter.Reported(11, kPeriod);
  // Reports stopped for half a second; the watchdog's time without vblank holds it already.
  counter.Reported(41, 31 * kPeriod, true);
  counter.Reported(42, 32 * kPeriod);
  ServerVblankCounts c = counter.Read();
  EXPECT_EQ(c.reports, 4u);
  EXPECT_EQ(c.jumps, 0u);
  EXPECT_EQ(c.intervals, 2u);
  EXPECT_NEAR(c.interval_max_ms, kPeriod / 1e6, 1e-6);

  // Reports before the restart (a warm-up) are not compared with the first one after it.
  counter.Restart();
  counter.Reported(100, 90 * kPeriod);
  counter.Reported(101, 91 * kPeriod);
  c = counter.Read();
  EXPECT_EQ(c.reports, 2u);
  EXPECT_EQ(c.jumps, 0u);
  EXPECT_EQ(c.intervals, 1u);

  // The timer was off for six seconds: a report still queued from before it and the first one
  // after it are no jump of the server's.
  counter.StartAfter(95 * kPeriod);
  counter.Reported(102, 92 * kPeriod);
  counter.Reported(460, 450 * kPeriod);
  counter.Reported(462, 452 * kPeriod);
  c = counter.Read();
  EXPECT_EQ(c.reports, 4u);
  EXPECT_EQ(c.jumps, 1u);
  EXPECT_EQ(c.unreported, 1u);
  EXPECT_EQ(c.jump_ns, 2 * kPeriod);
}

TEST(ServerVblankCounter, IntervalsOfTheServersStamps) {
  ServerVblankCounter counter;
  // Ten hours of 60 Hz from a large clock reading, with one interval of 33.3 ms: the spread stays
  // exact far from the clock's origin.
  const uint64_t origin = 5'000'000'000'000'000ULL;
  uint64_t ust = origin;
  uint64_t msc = 1;
  const int count = 60 * 3600 * 10;
  for (int i = 0; i < count; ++i) {
    counter.Reported(msc, ust);
    const bool skip = i == count / 2;
    msc += skip ? 2 : 1;
    ust += skip ? 2 * kPeriod : kPeriod;
  }
  const ServerVblankCounts c = counter.Read();
  EXPECT_EQ(c.intervals, static_cast<uint64_t>(count - 1));
  EXPECT_EQ(c.jumps, 1u);
  EXPECT_NEAR(c.interval_max_ms, 2 * kPeriod / 1e6, 1e-6);
  EXPECT_NEAR(c.interval_mean_ms, kPeriod / 1e6, 1e-5);
  // One interval a period longer among n: SD = period * sqrt((n - 1) / n^2 * n / (n - 1)) ~
  // period / sqrt(n).
  EXPECT_NEAR(c.interval_sd_ms, kPeriod / 1e6 / std::sqrt(count - 1.0), 1e-4);

  EXPECT_EQ(ServerVblankCounter().Read().interval_sd_ms, 0);
}

TEST(ServerVblankCounter, TheRunsSummaryLineEndsWithTheServersCounts) {
  TimingSummary s;
  s.backend = "present";
  s.locked = true;
  const std::string without = FormatTimingSummary(s, 10, 10);
  EXPECT_EQ(without.find("server"), std::string::npos) << without;
  ServerVblankCounts counts;
  counts.reports = 1790;
  counts.jumps = 3;
  counts.unreported = 4;
  counts.jump_ns = 116'700'000;
  s.server_vblanks = counts;
  const std::string line = FormatTimingSummary(s, 10, 10);
  EXPECT_EQ(line.rfind(without, 0), 0u) << line;
  EXPECT_NE(line.find("; the display server reported 1790 vblanks, its counter jumped 3 times (4 "
                      "refreshes it skipped or did not report, over 116.7 ms)"),
            std::string::npos)
      << line;
}

}  // namespace
}  // namespace dualtask::timing
