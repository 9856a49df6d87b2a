#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/host.h"

namespace dualtask {

// The Host of a session played without a window system: it confirms every task information screen
// at once, answers message boxes from a queue (Ok, or No to a question, when the queue is empty)
// and keeps what the session asked of it, for tests and for the headless runner.
class HeadlessHost final : public Host {
 public:
  struct Message {
    std::string text;
    std::string caption;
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
  void ShowPointer(bool visible) override { pointer_visible = visible; }
  void ClipPointer(const ScreenRect* rect) override;
  void SetPointerPos(int32_t x, int32_t y) override;
  ScreenArea ParticipantScreen() override {
    return {screen_origin.first, screen_origin.second, screen.width, screen.height};
  }
  void Beep(uint32_t, uint32_t) override { ++beeps; }
  void ShowTaskInformation(std::string_view text, const std::array<int32_t, 4>& digits) override;
  void ExperimentWindowChanged() override { ++window_changes; }
  void SetExperimentWindowVisible(bool visible) override { window_visible = visible; }
  bool PresentsFrames() override { return presents_frames; }
  void ShowLogControl() override { ++log_control_shown; }
  void Terminate() override { ++terminated; }

  // Called inside ShowTaskInformation before it returns, as the participant would act.
  std::function<void(const TaskInformation&)> on_task_information;
  // Called inside ShowMessage, before the answer is taken from the queue.
  std::function<void(const Message&)> on_message;

  std::deque<MessageResult> answers;
  std::vector<Message> messages;
  std::vector<std::string> errors;
  std::vector<FailureKind> error_kinds;  // one per error, in the same order
  std::vector<TaskInformation> task_information;
  std::optional<ScreenRect> clip;
  std::pair<int32_t, int32_t> pointer_position{-1, -1};  // the last SetPointerPos
  int64_t pointer_moves = 0;
  ScreenSize screen{1024, 768};
  std::pair<int32_t, int32_t> screen_origin{0, 0};  // the participant screen's desktop corner
  bool pointer_visible = true;
  bool window_visible = false;
  // Plays a window whose pictures are presented at the refresh.
  bool presents_frames = false;
  int beeps = 0;
  int64_t window_changes = 0;
  int log_control_shown = 0;
  int terminated = 0;
};

}  // namespace dualtask
