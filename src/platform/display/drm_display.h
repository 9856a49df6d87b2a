#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "timing/timer_platform.h"

namespace dualtask::timing {

// The active mode of the first lit CRTC of a DRM device.
struct DrmModeInfo {
  std::string device;  // "/dev/dri/card0"
  uint32_t crtc_id = 0;
  uint32_t pipe = 0;      // the CRTC's index, as the vblank calls name it
  uint32_t vrefresh = 0;  // whole Hz as the mode reports it
  double exact_hz = 0;    // from the pixel clock and the totals
  uint32_t vdisplay = 0;
  uint32_t vtotal = 0;
  uint64_t frame_ns = 0;  // duration of one frame
};

// The line at `now_ns` for a frame that began at `vblank_ns` (the kernel's vblank time, the start
// of the frame's scan-out), clamped to the last line.
uint32_t DrmLineAt(uint64_t now_ns, uint64_t vblank_ns, uint64_t frame_ns, uint32_t vtotal);

// The mode of the first device under /dev/dri with a lit CRTC; nullopt with the reason in `why`.
std::optional<DrmModeInfo> QueryDrmMode(std::string& why);

// A beam phase-locked to the kernel's vblank timestamps. Throws DisplayError when no device with
// a lit CRTC can be opened or the kernel does not report vblank times.
std::unique_ptr<DisplayBackEnd> MakeDrmDisplay();

}  // namespace dualtask::timing
