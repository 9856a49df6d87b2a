#pragma once

// A host and a dispatcher that do nothing, for timers whose events a benchmark never enables.

#include "app/host.h"
#include "timing/timer_platform.h"

namespace dualtask::bench {

class NullHost final : public Host {
 public:
  MessageResult ShowMessage(std::string_view, std::string_view, MessageKind,
                            MessageButtons) override {
    return MessageResult::Ok;
  }
  void ShowError(std::string_view) override {}
  void ShowPointer(bool) override {}
  void ClipPointer(const ScreenRect*) override {}
  void SetPointerPos(int32_t, int32_t) override {}
  ScreenArea ParticipantScreen() override { return {0, 0, 1024, 768}; }
  void Beep(uint32_t, uint32_t) override {}
  void ShowTaskInformation(std::string_view, const std::array<int32_t, 4>&) override {}
  void ExperimentWindowChanged() override {}
  void SetExperimentWindowVisible(bool) override {}
  void ShowLogControl() override {}
  void Terminate() override {}
};

class NullDispatcher final : public timing::MainThreadDispatcher {
 public:
  void Post(Routine routine, void* context) override { routine(context); }
  void WaitDone() override {}
  void AbandonPending() override {}
};

}  // namespace dualtask::bench
