#pragma once

#include <cstdint>
#include <string>

#include "core/input_event_times.h"
#include "core/response_stamp.h"
#include "platform/input/server_time_mapping.h"

namespace dualtask {

// Stamps the window system's key and button events with the time the X server gave them
// (QInputEvent::timestamp(), handed in), put on the monotonic clock by a ServerTimeMapping. On a
// platform other than X (Qt's offscreen platform in tests, Wayland) the events are timed when
// handled. After a change of how events are timed, Changed() is true and Description() is the line
// for the operator log. Main thread only.
class InputEventStamps final : public InputEventTimes {
 public:
  // `what` names the device in the log ("keyboard").
  explicit InputEventStamps(std::string what);

  // `window_system_ms` is QInputEvent::timestamp().
  ResponseStamp Stamp(uint64_t window_system_ms) override;
  bool Changed() const override { return server_stamps_ && mapping_.Changed(); }
  std::string Description() const override;

 private:
  std::string what_;
  bool server_stamps_ = false;
  std::string platform_;
  input::ServerTimeMapping mapping_;
};

}  // namespace dualtask
