#pragma once

#include <cstdint>
#include <string>

namespace dualtask::display {

// The participant's screen as the window system reports it, in device pixels: what the display
// back ends follow (the DRM output that shows it, or the clock model's rate and height).
struct ScreenFacts {
  std::string name;  // the window system's name for it, "HDMI-1"; empty when unknown
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  double reported_hz = 0;
  // The window system the participant's window is on, as Qt names its platform ("xcb" for X11);
  // empty when not known.
  std::string window_system = {};
};

}  // namespace dualtask::display
