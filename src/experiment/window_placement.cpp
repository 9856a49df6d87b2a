/*
 * Fits a stored window rectangle onto a screen and words the log note for a changed one. The
 * horizontal and vertical axes go separately through the same fitting step, each with its own
 * minimum, and nothing here is kept between calls.
 */
#include "experiment/window_placement.h"

#include <algorithm>

namespace dualtask {
namespace {

// One axis: the length into [minimum, screen length], then the start so that the whole length
// lies on the screen. 64-bit throughout, so a start near 2^31 cannot overflow.
void FitAxis(int32_t& start, int32_t& length, int32_t screen_start, int32_t screen_length,
             int32_t minimum) {
  const int64_t most = std::max<int64_t>(screen_length, 1);
  // On a screen shorter than the minimum the lower limit drops to the screen's length, since
  // std::clamp needs its lower bound no greater than its upper.
  const int64_t least = std::min<int64_t>(minimum, most);
  const int64_t fitted_length = std::clamp<int64_t>(length, least, most);
  // Never below screen_start, because the fitted length is at most the screen's. A start of 1800
  // and length 400 on a 1920 pixel screen at 0 give 1520.
  const int64_t last_start = int64_t{screen_start} + most - fitted_length;
  start = static_cast<int32_t>(std::clamp<int64_t>(start, screen_start, last_start));
  length = static_cast<int32_t>(fitted_length);
}

std::string Describe(const WindowPlacement& p) {
  return "left " + std::to_string(p.left) + ", top " + std::to_string(p.top) + ", width " +
         std::to_string(p.width) + ", height " + std::to_string(p.height);
}

}  // namespace

WindowPlacement FitWindowToScreen(const WindowPlacement& wanted, const WindowPlacement& screen) {
  WindowPlacement fitted = wanted;
  FitAxis(fitted.left, fitted.width, screen.left, screen.width, kMinimumWindowWidth);
  FitAxis(fitted.top, fitted.height, screen.top, screen.height, kMinimumWindowHeight);
  return fitted;
}

std::string PlacementChangedNote(const WindowPlacement& wanted, const WindowPlacement& fitted,
                                 const WindowPlacement& screen) {
  return "Window placement from the store (" + Describe(wanted) + ") does not fit the " +
         std::to_string(screen.width) + "x" + std::to_string(screen.height) +
         " screen; the window is shown at " + Describe(fitted) + ".";
}

}  // namespace dualtask
