#pragma once

// A dispatcher that runs routines at once, for timers whose events a benchmark never enables.

#include "timing/timer_platform.h"

namespace dualtask::bench {

class NullDispatcher final : public timing::MainThreadDispatcher {
 public:
  void Post(Routine routine, void* context) override { routine(context); }
  void WaitDone() override {}
  void AbandonPending() override {}
};

}  // namespace dualtask::bench
