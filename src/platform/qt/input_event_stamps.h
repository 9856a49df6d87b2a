#pragma once

#include <QInputEvent>
#include <string>

#include "core/response_stamp.h"
#include "platform/input/server_time_mapping.h"

namespace dualtask {

// Stamps the window system's key and button events with the time the X server gave them
// (QInputEvent::timestamp()), put on the monotonic clock by a ServerTimeMapping. On a platform
// other than X (Qt's offscreen platform in tests, Wayland) the events are timed when handled.
// After a change of how events are timed, Changed() is true and Description() is the line for the
// operator log. Main thread only.
class InputEventStamps {
 public:
  // `what` names the device in the log ("keyboard").
  explicit InputEventStamps(std::string what);

  ResponseStamp Stamp(const QInputEvent& event);
  // True when the latest Stamp changed how events are timed.
  bool Changed() const { return server_stamps_ && mapping_.Changed(); }
  // The log line on how this device's events are timed now.
  std::string Description() const;

 private:
  std::string what_;
  bool server_stamps_ = false;
  std::string platform_;
  ServerTimeMapping mapping_;
};

}  // namespace dualtask
