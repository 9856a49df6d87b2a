#pragma once

// The flags a Wayland compositor's presentation feedback (wp_presentation_feedback.presented)
// gives each frame it showed: whether the frame turned into light at a vblank, and whether its
// time and completion are the display hardware's or the compositor's own guess. The display back
// end reads them, a frame row keeps them and the frames table writes them.

#include <cstdint>
#include <string>

namespace dualtask {

inline constexpr uint32_t kFeedbackVsync = 0x1;
inline constexpr uint32_t kFeedbackHwClock = 0x2;
inline constexpr uint32_t kFeedbackHwCompletion = 0x4;
inline constexpr uint32_t kFeedbackZeroCopy = 0x8;

// The time is the monitor's only when the frame was shown at a vblank, stamped by the display
// hardware's clock, and its completion was reported by the hardware, not guessed by the compositor.
inline bool HardwareTimed(uint32_t flags) {
  constexpr uint32_t all = kFeedbackVsync | kFeedbackHwClock | kFeedbackHwCompletion;
  return (flags & all) == all;
}

// The names of the flags set ("vsync", "hw_clock", "hw_completion", "zero_copy"), in that order,
// joined by `separator`; "none" without any.
std::string PresentationFlagNames(uint32_t flags, const char* separator);

}  // namespace dualtask
