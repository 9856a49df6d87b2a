/*
 * Answers a session's requests without a window: each message box and task information screen is
 * stored first and then passed to the callback, if one is set, which finds its own entry last in
 * the list.
 */
#include "experiment/headless_host.h"

namespace dualtask {

MessageResult HeadlessHost::ShowMessage(std::string_view text, std::string_view caption,
                                        MessageKind, MessageButtons buttons) {
  messages.push_back({std::string(text), std::string(caption), buttons});
  // The callback runs before the queue is looked at, so it may still push the answer to this
  // message.
  if (on_message) on_message(messages.back());
  if (!answers.empty()) {
    const MessageResult answer = answers.front();
    answers.pop_front();
    return answer;
  }
  return buttons == MessageButtons::YesNo ? MessageResult::No : MessageResult::Ok;
}

void HeadlessHost::ClipPointer(const ScreenRect* rect) {
  clip = rect != nullptr ? std::optional<ScreenRect>(*rect) : std::nullopt;
}

void HeadlessHost::SetPointerPos(int32_t x, int32_t y) {
  pointer_position = {x, y};
  ++pointer_moves;
}

void HeadlessHost::ShowTaskInformation(std::string_view text,
                                       const std::array<int32_t, 4>& digits) {
  task_information.push_back({std::string(text), digits});
  if (on_task_information) on_task_information(task_information.back());
}

}  // namespace dualtask
