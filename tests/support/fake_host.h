#pragma once

#include <array>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/host.h"

namespace dualtask::test {

// A host that records every call. Message boxes answer from a queue of results (Ok, or No for a
// Yes/No question, when the queue is empty); the task information screen is confirmed at once.
class FakeHost : public Host {
 public:
  struct Message {
    std::string text;
    std::string caption;
    MessageKind kind;
    MessageButtons buttons;
  };
  struct TaskInformation {
    std::string text;
    std::array<int32_t, 4> digits;
  };

  MessageResult ShowMessage(std::string_view text, std::string_view caption, MessageKind kind,
                            MessageButtons buttons) override;
  void ShowError(std::string_view text, FailureKind kind) override {
    errors.emplace_back(text);
    error_kinds.push_back(kind);
  }
  void ShowPointer(bool visible) override { pointer_visible.push_back(visible); }
  void ClipPointer(const ScreenRect* rect) override;
  void SetPointerPos(int32_t x, int32_t y) override { pointer_positions.push_back({x, y}); }
  ScreenArea ParticipantScreen() override {
    return {screen_origin.first, screen_origin.second, screen.width, screen.height};
  }
  void Beep(uint32_t frequency_hz, uint32_t duration_ms) override;
  void ShowTaskInformation(std::string_view text, const std::array<int32_t, 4>& digits) override;
  void ExperimentWindowChanged() override { ++window_changes; }
  void SetExperimentWindowVisible(bool visible) override { window_visible.push_back(visible); }
  void ShowLogControl() override { ++log_control_shown; }
  void Terminate() override { ++terminated; }

  // Called inside ShowTaskInformation, before it returns (a test can act as the participant).
  std::function<void(const TaskInformation&)> on_task_information;

  std::deque<MessageResult> answers;
  std::vector<Message> messages;
  std::vector<std::string> errors;
  std::vector<FailureKind> error_kinds;  // one per error, in the same order
  std::vector<bool> pointer_visible;
  std::vector<std::optional<ScreenRect>> clips;
  std::vector<std::pair<int32_t, int32_t>> pointer_positions;
  std::vector<std::pair<uint32_t, uint32_t>> beeps;
  std::vector<TaskInformation> task_information;
  std::vector<bool> window_visible;
  ScreenSize screen{1024, 768};
  std::pair<int32_t, int32_t> screen_origin{0, 0};  // the participant screen's desktop corner
  int window_changes = 0;
  int log_control_shown = 0;
  int terminated = 0;
};

}  // namespace dualtask::test
