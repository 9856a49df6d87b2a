/*
 * Writes a tool's messages to standard error and answers at once, without waiting for input.
 */
#include "app/console_host.h"

#include <cstdio>

namespace dualtask {

MessageResult ConsoleHost::ShowMessage(std::string_view text, std::string_view caption, MessageKind,
                                       MessageButtons buttons) {
  // A string_view need not end in a null character, so each is printed with its length as
  // precision.
  std::fprintf(stderr, "%s: %.*s: %.*s\n", program_name_.c_str(), static_cast<int>(caption.size()),
               caption.data(), static_cast<int>(text.size()), text.data());
  return buttons == MessageButtons::YesNo ? MessageResult::No : MessageResult::Ok;
}

void ConsoleHost::ShowError(std::string_view text, FailureKind) {
  std::fprintf(stderr, "%s: %.*s\n", program_name_.c_str(), static_cast<int>(text.size()),
               text.data());
}

}  // namespace dualtask
