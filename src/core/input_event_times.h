#pragma once

#include <cstdint>
#include <string>

#include "core/response_stamp.h"

namespace dualtask {

// Puts the time stamps a window system gives its input events on the monotonic clock, for a
// window that takes answers from them. A back end knows whether the window system's stamps can be
// trusted; the window only hands them on. Main thread only.
class InputEventTimes {
 public:
  virtual ~InputEventTimes() = default;
  // An event handled now that the window system stamped `window_system_ms` (its own
  // milliseconds); no stamp when its time cannot be known apart from now.
  virtual ResponseStamp Stamp(uint64_t window_system_ms) = 0;
  // True when the latest Stamp changed how events are timed.
  virtual bool Changed() const = 0;
  // The log line on how this device's events are timed now.
  virtual std::string Description() const = 0;
};

}  // namespace dualtask
