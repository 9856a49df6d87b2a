#pragma once

#include <string>
#include <utility>

#include "app/host.h"

namespace dualtask {

// The Host of a tool that runs without operator windows: boxes become lines on standard error,
// prefixed with the tool's name, and a question is answered No, so nothing is overwritten or
// repeated without a person saying so. Pointer, screen and window calls do nothing.
class ConsoleHost final : public Host {
 public:
  explicit ConsoleHost(std::string program_name) : program_name_(std::move(program_name)) {}

  MessageResult ShowMessage(std::string_view text, std::string_view caption, MessageKind kind,
                            MessageButtons buttons) override;
  void ShowError(std::string_view text, FailureKind kind) override;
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

 private:
  std::string program_name_;
};

}  // namespace dualtask
