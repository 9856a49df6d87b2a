#pragma once

#include <cstdint>
#include <string>

namespace dualtask {

// A window's or a screen's place and size, in screen pixels.
struct WindowPlacement {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};

// The smallest window the participant's screens are shown in (the operator dialog's lower limits).
inline constexpr int32_t kMinimumWindowWidth = 400;
inline constexpr int32_t kMinimumWindowHeight = 400;

// The stored placement made showable on `screen`: the size between the minimum (or the whole
// screen, when that is smaller) and the screen's size, then the window moved so that all of it is
// on the screen. A placement that already fits comes back unchanged. Safe for any 32-bit values.
WindowPlacement FitWindowToScreen(const WindowPlacement& wanted, const WindowPlacement& screen);

// The operator log's line for a placement that had to be changed.
std::string PlacementChangedNote(const WindowPlacement& wanted, const WindowPlacement& fitted,
                                 const WindowPlacement& screen);

}  // namespace dualtask
