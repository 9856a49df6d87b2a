#pragma once

#include <cstddef>
#include <cstdint>

#include "core/response_stamp.h"

namespace dualtask::input {

// One button going down or up, as the kernel stamped it.
struct ButtonEdge {
  uint16_t code = 0;  // the kernel's key code (BTN_TRIGGER, BTN_SOUTH, ...)
  bool pressed = false;
  ResponseStamp stamp;
};

// Reads the records of an event device (struct input_event) from a file descriptor that the
// caller owns and polls: button presses and releases with the kernel's time stamps. Repeats,
// other event types and records that make no sense are skipped; a record split across reads (a
// pipe) is put together. The stamps are taken as monotonic-clock times, which the device gives
// once it was asked for them (EVIOCSCLOCKID, see OpenEventDevice). No allocation.
class EvdevReader {
 public:
  enum class Status { kEdges, kNothing, kGone };

  explicit EvdevReader(int fd) : fd_(fd) {}

  // Reads what is there now (the descriptor should be non-blocking) and hands each button edge to
  // `on_edge(context, edge)`. kGone: the device went away (unplugged) or the stream ended.
  using EdgeSink = void (*)(void* context, const ButtonEdge& edge);
  Status ReadAvailable(EdgeSink on_edge, void* context);

  // Edges from raw bytes, for the descriptor's reads and for tests.
  std::size_t Parse(const unsigned char* bytes, std::size_t size, EdgeSink on_edge, void* context);

 private:
  int fd_;
  // A record's bytes that arrived without the rest of it.
  unsigned char partial_[64] = {};  // more than one record (24 bytes on 64-bit systems)
  std::size_t partial_size_ = 0;
};

// Opens an event device for reading without blocking and asks for monotonic-clock stamps.
// Returns the descriptor, or -1 with errno set (EACCES: the account may not read it).
int OpenEventDevice(const char* path);

}  // namespace dualtask::input
