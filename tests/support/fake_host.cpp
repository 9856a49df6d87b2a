/*
 * Stores each call's arguments by value, so a test can inspect them after the caller's text or
 * rectangle is gone.
 */
#include "support/fake_host.h"

namespace dualtask::test {

MessageResult FakeHost::ShowMessage(std::string_view text, std::string_view caption,
                                    MessageKind kind, MessageButtons buttons) {
  messages.push_back({std::string(text), std::string(caption), kind, buttons});
  if (!answers.empty()) {
    const MessageResult answer = answers.front();
    answers.pop_front();
    return answer;
  }
  return buttons == MessageButtons::YesNo ? MessageResult::No : MessageResult::Ok;
}

void FakeHost::ClipPointer(const ScreenRect* rect) {
  // A null rectangle is recorded as an empty entry, so such calls keep their place in the order.
  clips.push_back(rect != nullptr ? std::optional<ScreenRect>(*rect) : std::nullopt);
}

void FakeHost::Beep(uint32_t frequency_hz, uint32_t duration_ms) {
  beeps.emplace_back(frequency_hz, duration_ms);
}

void FakeHost::ShowTaskInformation(std::string_view text, const std::array<int32_t, 4>& digits) {
  task_information.push_back({std::string(text), digits});
  // Runs after the call is recorded, so the callback already finds it in task_information.
  if (on_task_information) on_task_information(task_information.back());
}

}  // namespace dualtask::test
