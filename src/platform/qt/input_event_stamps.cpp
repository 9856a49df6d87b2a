/*
 * Turns the window system's event times into response stamps, but only when Qt runs on xcb; the
 * platform name read at construction decides both the stamping and the log line.
 */
#include "platform/qt/input_event_stamps.h"

#include <QGuiApplication>
#include <utility>

namespace dualtask {

InputEventStamps::InputEventStamps(std::string what)
    : what_(std::move(what)), platform_(QGuiApplication::platformName().toStdString()) {
  // Only the X platform hands on the server's own event times.
  server_stamps_ = platform_ == "xcb";
}

ResponseStamp InputEventStamps::Stamp(uint64_t window_system_ms) {
  if (!server_stamps_) return ResponseStamp::None();
  // X server times are 32-bit millisecond counts, so the cast keeps the whole value, which wraps
  // about every 49.7 days.
  return mapping_.Map(static_cast<uint32_t>(window_system_ms), MonotonicNowNs());
}

std::string InputEventStamps::Description() const {
  if (!server_stamps_) {
    return what_ + ": timed when handled (the '" + platform_ +
           "' window system gives no X server time stamps)";
  }
  return mapping_.Description(what_);
}

}  // namespace dualtask
