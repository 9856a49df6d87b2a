#include "experiment/onset_ledger.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/response_stamp.h"

namespace dualtask {
namespace {

// The onsets as the next observer (the markers) learns of them.
class RecordingObserver final : public OnsetObserver {
 public:
  OnsetStartProblem PrepareSession() override { return {}; }
  void GoOnWithout() override {}
  void Onset(const OnsetFacts& facts) noexcept override { seen.push_back(facts); }
  RunMarkers FinishRun() override { return {}; }

  std::vector<OnsetFacts> seen;
};

OnsetFacts Facts(OnsetKind kind, double seconds, int32_t digit = 0) {
  OnsetFacts facts;
  facts.kind = kind;
  facts.seconds = seconds;
  facts.digit = digit;
  return facts;
}

class OnsetLedgerTest : public ::testing::Test {
 protected:
  // The run clock counts from a start a moment ago, on the monotonic clock's own rate.
  int64_t start_ns_ = MonotonicNowNs() - 2'000'000'000;
  RecordingObserver next_;
  OnsetLedger ledger_{&next_,
                      [this] { return static_cast<double>(MonotonicNowNs() - start_ns_) / 1e9; }};

  // A completion `age_ms` ago, one refresh after the frame was meant for.
  ProbeFrameCompletion CompletedAgo(double age_ms, uint64_t meant = 100, int64_t late = 0) {
    ProbeFrameCompletion c;
    c.target_msc = meant;
    c.msc = meant + static_cast<uint64_t>(late);
    c.ust_ns = static_cast<uint64_t>(MonotonicNowNs() - std::llround(age_ms * 1e6));
    c.refreshes_late = late;
    c.mode = "flip";
    return c;
  }
  double RunTimeOf(uint64_t ust_ns) const {
    return static_cast<double>(static_cast<int64_t>(ust_ns) - start_ns_) / 1e9;
  }
};

// A probe's onset waits for its frame's completion and then goes on with the completion's time
// (run clock and monotonic); every other onset goes on at once. The run's record has each probe.
TEST_F(OnsetLedgerTest, AProbeGoesOnAtItsFramesCompletionWithThePresentedTime) {
  ledger_.PresentingStarted();
  ledger_.Onset(Facts(OnsetKind::kRunStart, 0.0));
  const uint64_t first = ledger_.ProbeFrameQueued(5);
  ledger_.Onset(Facts(OnsetKind::kProbe, 1.25, 5));
  ASSERT_EQ(next_.seen.size(), 1u);  // the run start only: the probe waits
  ledger_.Onset(Facts(OnsetKind::kAnswerNotCounted, 1.26));
  ASSERT_EQ(next_.seen.size(), 2u);
  const ProbeFrameCompletion shown = CompletedAgo(3, 100, 1);
  ledger_.ProbeFramePresented(first, shown);
  ASSERT_EQ(next_.seen.size(), 3u);
  const OnsetFacts probe = next_.seen[2];  // a copy: more onsets follow into the same list
  EXPECT_EQ(probe.kind, OnsetKind::kProbe);
  EXPECT_EQ(probe.digit, 5);
  EXPECT_EQ(probe.monotonic_ns, static_cast<int64_t>(shown.ust_ns));
  // Carried into the run clock by its age: the paired reading is off by far less than 0.1 ms.
  EXPECT_NEAR(static_cast<double>(probe.seconds), RunTimeOf(shown.ust_ns), 1e-4);

  // A frame that waited for a free buffer comes after its probe's onset.
  ledger_.Onset(Facts(OnsetKind::kProbe, 3.5, 7));
  const uint64_t second = ledger_.ProbeFrameQueued(7);
  ledger_.ProbeFramePresented(second, CompletedAgo(1, 240));
  ledger_.Onset(Facts(OnsetKind::kRunEnd, 5.0));
  ASSERT_EQ(next_.seen.size(), 5u);
  EXPECT_EQ(next_.seen[3].digit, 7);
  EXPECT_EQ(next_.seen[4].kind, OnsetKind::kRunEnd);

  const PresentedOnsets onsets = ledger_.TakePresentedOnsets();
  EXPECT_TRUE(onsets.presented) << onsets.refresh_onsets_because;
  EXPECT_NEAR(static_cast<double>(onsets.run_start_monotonic_ns - start_ns_), 0, 1e5);
  ASSERT_EQ(onsets.probes.size(), 2u);
  EXPECT_EQ(onsets.probes[0].refresh_onset_s, 1.25);
  EXPECT_EQ(onsets.probes[0].onset_s, static_cast<double>(probe.seconds));
  EXPECT_EQ(onsets.probes[0].msc, 101u);
  EXPECT_EQ(onsets.probes[0].target_msc, 100u);
  EXPECT_EQ(onsets.probes[0].refreshes_late, 1);
  EXPECT_EQ(onsets.probes[0].mode, "flip");
  EXPECT_EQ(onsets.probes[1].digit, 7);
  EXPECT_EQ(onsets.probes[1].refresh_onset_s, 3.5);
}

// A marker's delay counts from the moment the event file gives its onset: an onset without a
// stamp goes on with its run time carried onto the monotonic clock (a refresh handled late keeps
// its refresh's moment), a stamped answer with its stamp, in every run whether presented or not.
TEST_F(OnsetLedgerTest, EveryOnsetGoesOnWithTheMomentItsRunTimeNames) {
  ledger_.Onset(Facts(OnsetKind::kRunStart, 0.0));
  ledger_.Onset(Facts(OnsetKind::kFeedbackStart, 1.5));  // handled half a second late
  ledger_.Onset(Facts(OnsetKind::kProbe, 1.75, 4));      // frames not presented: at once
  OnsetFacts answer = Facts(OnsetKind::kAnswer, 1.8);
  answer.monotonic_ns = start_ns_ + 1'800'000'000;
  ledger_.Onset(answer);
  ASSERT_EQ(next_.seen.size(), 4u);
  const double expected_s[] = {0.0, 1.5, 1.75, 1.8};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(static_cast<double>(next_.seen[i].monotonic_ns - start_ns_) / 1e9, expected_s[i],
                1e-4);
  }
  EXPECT_EQ(next_.seen[3].monotonic_ns, answer.monotonic_ns);
}

// The run's frames table: every frame that completed during the run, each with its completion on
// the run clock, a probe's frame at the very time its onset got; frames before the run or beyond
// the record's room are not kept, and a new run starts a new record.
TEST_F(OnsetLedgerTest, EveryFrameOfTheRunIsKeptWithItsCompletionOnTheRunClock) {
  RecordingObserver next;
  OnsetLedger ledger(
      &next, [this] { return static_cast<double>(MonotonicNowNs() - start_ns_) / 1e9; }, 3);
  ledger.PresentingStarted();
  const auto frame = [&](uint32_t serial, uint64_t ust_ns) {
    FrameRow row;
    row.serial = serial;
    row.ust_ns = ust_ns;
    ledger.FrameCompleted(row);
  };
  frame(1, CompletedAgo(20).ust_ns);  // before the run
  ledger.Onset(Facts(OnsetKind::kRunStart, 0.0));
  const uint64_t ticket = ledger.ProbeFrameQueued(5);
  ledger.Onset(Facts(OnsetKind::kProbe, 1.25, 5));
  const ProbeFrameCompletion shown = CompletedAgo(3);
  frame(2, CompletedAgo(19).ust_ns);
  ledger.ProbeFramePresented(ticket, shown);
  frame(3, shown.ust_ns);
  frame(4, CompletedAgo(1).ust_ns);
  frame(5, CompletedAgo(0).ust_ns);  // beyond the room
  ledger.Onset(Facts(OnsetKind::kRunEnd, 5.0));
  PresentedOnsets onsets = ledger.TakePresentedOnsets();
  ASSERT_EQ(onsets.frames.size(), 3u);
  EXPECT_EQ(onsets.frames_not_kept, 1u);
  EXPECT_EQ(onsets.frames[0].serial, 2u);
  EXPECT_NEAR(onsets.frames[0].run_s, RunTimeOf(onsets.frames[0].ust_ns), 1e-4);
  ASSERT_EQ(onsets.probes.size(), 1u);
  EXPECT_EQ(onsets.frames[1].run_s, onsets.probes[0].onset_s);

  ledger.Onset(Facts(OnsetKind::kRunStart, 0.0));
  frame(6, CompletedAgo(0).ust_ns);
  ledger.Onset(Facts(OnsetKind::kRunEnd, 1.0));
  onsets = ledger.TakePresentedOnsets();
  ASSERT_EQ(onsets.frames.size(), 1u);
  EXPECT_EQ(onsets.frames[0].serial, 6u);
  EXPECT_EQ(onsets.frames_not_kept, 0u);
}

// Whatever keeps a probe from its presented onset: it goes on with its refresh onset (never
// lost, never held past the run's end), and the run's onsets are the refresh events', with why.
TEST_F(OnsetLedgerTest, AProbeWithoutAPresentedFrameKeepsItsRefreshOnsetAndTheRunSaysWhy) {
  struct Case {
    const char* what;
    void (*spoil)(OnsetLedger& ledger, uint64_t ticket);
    const char* because;
  };
  const Case cases[] = {
      {"the frame was skipped with nothing after it",
       [](OnsetLedger& l, uint64_t ticket) { l.ProbeFrameLost(ticket); }, "1 of the run's 2"},
      {"the presenter stopped", [](OnsetLedger& l, uint64_t) { l.PresentingStopped(); },
       "1 of the run's 2"},
      {"the run ended first", [](OnsetLedger&, uint64_t) {}, "1 of the run's 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingObserver next;
    OnsetLedger ledger(&next, [] { return 1.0; });
    ledger.PresentingStarted();
    ledger.Onset(Facts(OnsetKind::kRunStart, 0.0));
    const uint64_t shown = ledger.ProbeFrameQueued(2);
    ledger.Onset(Facts(OnsetKind::kProbe, 0.5, 2));
    ledger.ProbeFramePresented(shown, CompletedAgo(1));
    const uint64_t ticket = ledger.ProbeFrameQueued(3);
    ledger.Onset(Facts(OnsetKind::kProbe, 2.0, 3));
    c.spoil(ledger, ticket);
    ledger.Onset(Facts(OnsetKind::kRunEnd, 4.0));
    ASSERT_EQ(next.seen.size(), 4u);
    EXPECT_EQ(next.seen[2].digit, 3);
    EXPECT_EQ(next.seen[2].seconds, 2.0);
    // Its moment is its refresh time's, a second after the run clock's fixed "now".
    EXPECT_NEAR(static_cast<double>(next.seen[2].monotonic_ns - MonotonicNowNs()), 1e9, 1e7);
    EXPECT_EQ(next.seen[3].kind, OnsetKind::kRunEnd);
    const PresentedOnsets onsets = ledger.TakePresentedOnsets();
    EXPECT_FALSE(onsets.presented);
    EXPECT_NE(onsets.refresh_onsets_because.find(c.because), std::string::npos)
        << onsets.refresh_onsets_because;
  }
}

TEST_F(OnsetLedgerTest, AFrameOfAnotherDigitSpoilsTheRunsPresentedOnsets) {
  ledger_.PresentingStarted();
  ledger_.Onset(Facts(OnsetKind::kRunStart, 0.0));
  const uint64_t ticket = ledger_.ProbeFrameQueued(4);
  ledger_.Onset(Facts(OnsetKind::kProbe, 0.5, 9));
  ledger_.ProbeFramePresented(ticket, CompletedAgo(1));
  ledger_.Onset(Facts(OnsetKind::kRunEnd, 1.0));
  ASSERT_EQ(next_.seen.size(), 3u);
  const PresentedOnsets onsets = ledger_.TakePresentedOnsets();
  EXPECT_FALSE(onsets.presented);
  EXPECT_NE(onsets.refresh_onsets_because.find("one to one"), std::string::npos);
}

// Frames that were never presented leave the run as it was: no record, nothing held.
TEST_F(OnsetLedgerTest, ARunWhoseFramesWerePaintedPassesEveryOnsetAtOnce) {
  ledger_.Onset(Facts(OnsetKind::kRunStart, 0.0));
  ledger_.Onset(Facts(OnsetKind::kProbe, 0.5, 3));
  ledger_.Onset(Facts(OnsetKind::kAnswer, 1.0));
  ledger_.Onset(Facts(OnsetKind::kRunEnd, 2.0));
  ASSERT_EQ(next_.seen.size(), 4u);
  EXPECT_EQ(next_.seen[1].seconds, 0.5);
  const PresentedOnsets onsets = ledger_.TakePresentedOnsets();
  EXPECT_FALSE(onsets.presented);
  EXPECT_TRUE(onsets.probes.empty());
  EXPECT_EQ(onsets.refresh_onsets_because, "");
}

}  // namespace
}  // namespace dualtask
