#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "core/response_stamp.h"

namespace dualtask::input {

// Turns the time stamps of a window system's input events (32-bit milliseconds, as an X server
// stamps them from its monotonic clock) into monotonic-clock stamps. Whether the server's
// milliseconds really are this machine's monotonic clock is measured on the first event and
// checked on every one after it: a stamp must lie at most `kMaxAgeMs` before the moment it is
// handled and not after it. A server on another machine, or one counting from its own start,
// fails the check; its events are then timed when handled, and the change is reported once.
// Map does not allocate; only a change of state builds a text.
class ServerTimeMapping {
 public:
  enum class State { Unchecked, Following, NotFollowing };

  // `server` names who stamps the events in the log ("X server", "Wayland compositor").
  explicit ServerTimeMapping(std::string server = "X server") : server_(std::move(server)) {}

  // Older stamps than this are taken for a clock of another kind: no event waits 10 s for its
  // handler in a run that still goes on.
  static constexpr int64_t kMaxAgeMs = 10'000;
  // The server truncates to whole milliseconds after it read the clock, and we read it after:
  // a stamp can look up to a millisecond ahead, and a little more where the reads cross cores.
  static constexpr int64_t kAheadMs = 2;

  // `server_ms` is the event's time stamp, `now_ns` the monotonic clock while it is handled.
  // Returns the stamp in the middle of the stamp's millisecond, but never after `now_ns`, or no
  // stamp when the check fails.
  ResponseStamp Map(uint32_t server_ms, int64_t now_ns);

  State state() const { return state_; }
  // True when the latest Map changed the state; the log line for it is Description().
  bool Changed() const { return changed_; }
  // One line for the operator log on how the events are timed now, for the device `what`
  // ("keyboard").
  std::string Description(const std::string& what) const;

 private:
  std::string server_;
  State state_ = State::Unchecked;
  bool changed_ = false;
  int64_t last_age_ms_ = 0;
};

}  // namespace dualtask::input
