/*
 * Spells a feedback bit mask as text by testing it against a table whose row order fixes the name
 * order.
 */
#include "core/presentation_flags.h"

namespace dualtask {

std::string PresentationFlagNames(uint32_t flags, const char* separator) {
  static constexpr struct {
    uint32_t flag;
    const char* name;
  } kNames[] = {{kFeedbackVsync, "vsync"},
                {kFeedbackHwClock, "hw_clock"},
                {kFeedbackHwCompletion, "hw_completion"},
                {kFeedbackZeroCopy, "zero_copy"}};
  std::string text;
  for (const auto& n : kNames) {
    if ((flags & n.flag) == 0) continue;
    // No separator before the first name: 0x5 with "+" gives "vsync+hw_completion".
    if (!text.empty()) text += separator;
    text += n.name;
  }
  // Bits outside the table add nothing, so 0x10 alone also gives "none".
  return text.empty() ? "none" : text;
}

}  // namespace dualtask
