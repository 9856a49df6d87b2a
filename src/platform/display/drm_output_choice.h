#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display/screen_facts.h"

namespace dualtask::display {

// A lit DRM output: a connector driven by a CRTC with a valid mode.
struct DrmModeInfo {
  std::string device;     // "/dev/dri/card0"
  std::string connector;  // the kernel's name, "HDMI-A-1"
  uint32_t crtc_id = 0;
  uint32_t pipe = 0;  // the CRTC's index, as the vblank calls name it
  int32_t x = 0;      // the CRTC's place in the scanned-out framebuffer
  int32_t y = 0;
  uint32_t hdisplay = 0;
  uint32_t vdisplay = 0;
  uint32_t vrefresh = 0;  // whole Hz as the mode reports it
  double exact_hz = 0;    // from the pixel clock and the totals
  uint32_t vtotal = 0;
  uint64_t frame_ns = 0;  // duration of one frame
};

struct DrmOutputChoice {
  int index = -1;          // into the outputs; -1 when refused
  std::string matched_by;  // "name and geometry", "geometry" or "name"
  std::string refusal;     // why no output was chosen, naming the screen and the outputs
};

// Whether the window system's name for a monitor and the kernel's connector name mean the same
// connector. X drivers write "HDMI-1" or "HDMI1" for the kernel's "HDMI-A-1".
bool SameOutputName(std::string_view window_system_name, std::string_view connector);

// Which of the lit outputs shows the participant's screen. Name and geometry (the CRTC's place and
// mode size, either way round for a rotated monitor) must not point at different outputs; one of
// them alone decides only when the other finds nothing (a driver naming its outputs its own way,
// or a compositor whose desktop coordinates are not the CRTC's).
DrmOutputChoice ChooseDrmOutput(const ScreenFacts& screen, const std::vector<DrmModeInfo>& outputs);

// "HDMI-A-1 on /dev/dri/card0 (CRTC 51) 1920x1080+0+0 at 60 Hz"
std::string DescribeDrmOutput(const DrmModeInfo& output);

}  // namespace dualtask::display
