#pragma once

// Stands in for the presenter of a headless session: each probe's frame is queued as the probe is
// shown and completes at once, every `late_every`-th one a refresh late (a headless session has no
// display server, but its files must look like those of a presented run).

#include <cstdint>

#include "core/response_stamp.h"
#include "experiment/onset_ledger.h"

namespace dualtask::test {

class PresentedProbes final : public OnsetObserver {
 public:
  explicit PresentedProbes(uint64_t late_every, uint64_t first_msc = 1000)
      : late_every_(late_every), msc_(first_msc), ledger_(nullptr, [this] {
          return run_s_ + static_cast<double>(MonotonicNowNs() - run_ns_) / 1e9;
        }) {
    ledger_.PresentingStarted();
  }
  OnsetStartProblem PrepareSession() override { return {}; }
  void GoOnWithout() override {}
  void Onset(const OnsetFacts& facts) noexcept override {
    run_s_ = static_cast<double>(facts.seconds);
    run_ns_ = MonotonicNowNs();
    if (facts.kind != OnsetKind::kProbe) {
      ledger_.Onset(facts);
      return;
    }
    const uint64_t ticket = ledger_.ProbeFrameQueued(facts.digit);
    ledger_.Onset(facts);
    ProbeFrameCompletion completion;
    completion.target_msc = ++msc_;
    completion.msc = msc_ + (msc_ % late_every_ == 0 ? 1 : 0);
    completion.ust_ns = static_cast<uint64_t>(run_ns_);
    completion.refreshes_late = static_cast<int64_t>(completion.msc - completion.target_msc);
    ledger_.ProbeFramePresented(ticket, completion);
  }
  RunMarkers FinishRun() override { return {}; }
  PresentedOnsets TakePresentedOnsets() override { return ledger_.TakePresentedOnsets(); }

 private:
  uint64_t late_every_;
  uint64_t msc_;
  double run_s_ = 0;
  int64_t run_ns_ = 0;
  OnsetLedger ledger_;
};

}  // namespace dualtask::test
