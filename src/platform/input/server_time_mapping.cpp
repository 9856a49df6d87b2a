#include "platform/input/server_time_mapping.h"

#include <algorithm>

namespace dualtask::input {

ResponseStamp ServerTimeMapping::Map(uint32_t server_ms, int64_t now_ns) {
  const int64_t now_ms = now_ns / 1'000'000;
  // The server's counter wraps every 49.7 days; the difference of the low 32 bits does not care.
  const auto age_ms =
      static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(now_ms) - server_ms));
  const bool fits = age_ms >= -kAheadMs && age_ms <= kMaxAgeMs;
  const State next = fits ? State::Following : State::NotFollowing;
  changed_ = next != state_;
  state_ = next;
  last_age_ms_ = age_ms;
  if (!fits) return ResponseStamp::None();
  // The middle of the millisecond is the best guess of when in it the input came, but an input
  // handled within its own millisecond came before it was handled: a marker or a record that
  // follows the handling must never lie before the answer it belongs to.
  return ResponseStamp::At(std::min<int64_t>((now_ms - age_ms) * 1'000'000 + 500'000, now_ns));
}

std::string ServerTimeMapping::Description(const std::string& what) const {
  switch (state_) {
    case State::Unchecked:
      return what + ": " + server_ +
             " time stamps, to be checked against the monotonic clock on the "
             "first event";
    case State::Following:
      return what + ": " + server_ +
             " time stamps (monotonic clock milliseconds; the event checked "
             "was handled " +
             std::to_string(last_age_ms_ < 0 ? 0 : last_age_ms_) + " ms after its stamp)";
    case State::NotFollowing:
      return what + ": the " + server_ +
             "'s time stamps do not follow this machine's monotonic clock (" +
             std::to_string(last_age_ms_) +
             " ms apart); answers are timed when they are handled until they do";
  }
  return what;
}

}  // namespace dualtask::input
