#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/display/drm_output_choice.h"
#include "platform/display/screen_facts.h"
#include "timing/timer_platform.h"

namespace dualtask::display {

// The line at `now_ns` for a frame that began at `vblank_ns` (the kernel's vblank time, the start
// of the frame's scan-out), clamped to the last line.
uint32_t DrmLineAt(uint64_t now_ns, uint64_t vblank_ns, uint64_t frame_ns, uint32_t vtotal);

// Every lit output of every device under /dev/dri; empty with the reason in `why`.
std::vector<DrmModeInfo> ListLitDrmOutputs(std::string& why);

// The output that shows the participant's screen (ChooseDrmOutput); nullopt with the reason in
// `why`.
std::optional<DrmModeInfo> QueryDrmMode(const ScreenFacts& screen, std::string& why);

// A beam phase-locked to the kernel's vblank timestamps of the output that shows the participant's
// screen. Throws DisplayError when that output cannot be told or opened, or the kernel does not
// report vblank times.
std::unique_ptr<timing::DisplayBackEnd> MakeDrmDisplay(const ScreenFacts& screen);

}  // namespace dualtask::display
