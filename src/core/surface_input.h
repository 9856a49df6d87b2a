#pragma once

// The input of a participant's surface that a display back end owns (the Wayland back end's own
// full-screen surface), for the window that shows the task there instead of itself: keys with
// their stamps and the hand's pointer position on the participant's screen. No window system
// here: keys come as Qt's key codes and modifier bits, plain integers.

#include <cstdint>
#include <functional>
#include <string>

#include "core/response_stamp.h"

namespace dualtask {

class SurfaceInput {
 public:
  virtual ~SurfaceInput() = default;

  // A key went down: its key code and modifiers (Qt's values), the UTF-8 text it types, its stamp.
  std::function<void(int key, int modifiers, const std::string& text, ResponseStamp stamp)>
      key_pressed;
  // The pointer moved to `x` of the participant's screen.
  std::function<void(int32_t x)> pointer_moved;

  // How the keys are timed, for the log, and whether that changed with the latest key.
  virtual std::string KeySource() const = 0;
  virtual bool KeySourceChanged() const = 0;
};

}  // namespace dualtask
