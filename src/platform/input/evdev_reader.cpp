/*
 * Turns the byte stream of an event device into button edges with nanosecond stamps. ReadAvailable
 * drains the descriptor and passes each chunk to Parse, which cuts it into records, converts them
 * and calls the sink for each valid edge. An incomplete record at the end of a chunk stays in the
 * object until the next call, so one reader must see the stream in order. The stamps are monotonic
 * only if the descriptor was set up for that, as OpenEventDevice does.
 */
#include "platform/input/evdev_reader.h"

#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace dualtask::input {
namespace {

constexpr std::size_t kRecord = sizeof(struct input_event);
static_assert(kRecord <= 64, "a record fits the buffer of a split record");

bool ToEdge(const struct input_event& event, ButtonEdge& edge) {
  // Value 2 is the key repeat; anything else is not a key's state.
  if (event.type != EV_KEY || event.code > KEY_MAX || (event.value != 0 && event.value != 1)) {
    return false;
  }
  const int64_t seconds = event.input_event_sec;
  const int64_t micros = event.input_event_usec;
  // Rejects times that are not normalised. 2 s and 500 us, for example, become 2,000,500,000 ns.
  if (seconds < 0 || micros < 0 || micros >= 1'000'000) return false;
  edge.code = event.code;
  edge.pressed = event.value == 1;
  edge.stamp = ResponseStamp::At(seconds * 1'000'000'000 + micros * 1'000);
  return true;
}

}  // namespace

std::size_t EvdevReader::Parse(const unsigned char* bytes, std::size_t size, EdgeSink on_edge,
                               void* context) {
  std::size_t edges = 0;
  auto take = [&](const unsigned char* record) {
    struct input_event event;
    // Copied out because a record may start at any byte of the buffer, where reading it in place
    // could be misaligned.
    std::memcpy(&event, record, kRecord);
    ButtonEdge edge;
    if (ToEdge(event, edge)) {
      on_edge(context, edge);
      ++edges;
    }
  };
  if (partial_size_ > 0) {
    const std::size_t wanted = kRecord - partial_size_;
    const std::size_t n = size < wanted ? size : wanted;
    std::memcpy(partial_ + partial_size_, bytes, n);
    partial_size_ += n;
    bytes += n;
    size -= n;
    // Still incomplete: returning here keeps the gathered bytes, which the copy at the end would
    // overwrite.
    if (partial_size_ < kRecord) return edges;
    take(partial_);
    partial_size_ = 0;
  }
  while (size >= kRecord) {
    take(bytes);
    bytes += kRecord;
    size -= kRecord;
  }
  // Fewer than kRecord bytes are left, so they fit. With 24-byte records, a chunk of 30 leaves 6,
  // and the next call first takes 18 to complete them.
  std::memcpy(partial_, bytes, size);
  partial_size_ = size;
  return edges;
}

EvdevReader::Status EvdevReader::ReadAvailable(EdgeSink on_edge, void* context) {
  unsigned char buffer[kRecord * 32];
  Status status = Status::kNothing;
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got > 0) {
      if (Parse(buffer, static_cast<std::size_t>(got), on_edge, context) > 0) {
        // Stays set through later reads without edges, but kGone replaces it even when edges were
        // already handed on.
        status = Status::kEdges;
      }
      continue;
    }
    if (got == 0) return Status::kGone;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return status;
    // ENODEV after an unplug; anything else leaves nothing to read either.
    return Status::kGone;
  }
}

int OpenEventDevice(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  int clock = CLOCK_MONOTONIC;
  if (::ioctl(fd, EVIOCSCLOCKID, &clock) != 0) {
    // close() may change errno, and the caller needs the reason the ioctl failed.
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace dualtask::input
