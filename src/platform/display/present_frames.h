#pragma once

// Puts whole frames of a window on the screen through the X Present extension: each frame is drawn
// by the caller into a buffer of ours (shared memory with the server where it offers it), given to
// PresentPixmap for a refresh count, and its completion says when it reached the screen (the
// count, the time stamp and whether it was copied, flipped or skipped). No Qt here: the window is
// told by its X id, the frame is plain 32-bit pixels.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dualtask::timing {

// How a frame completed, as the server says.
enum class PresentMode : uint8_t { kCopy = 0, kFlip = 1, kSkip = 2, kSuboptimalCopy = 3 };
const char* PresentModeName(PresentMode mode);

struct PresentCompletion {
  uint32_t serial = 0;
  uint64_t msc = 0;
  uint64_t ust_ns = 0;  // monotonic clock
  PresentMode mode = PresentMode::kCopy;
};

class PresentedFrames {
 public:
  // Opens its own connection to the X display of DISPLAY for `window`, with buffers of
  // `width` x `height`. nullptr with the reason in `why`.
  static std::unique_ptr<PresentedFrames> Open(uint32_t window, int width, int height,
                                               std::string& why);
  virtual ~PresentedFrames() = default;

  virtual int width() const = 0;
  virtual int height() const = 0;
  // True when the frames go through shared memory (no copy over the socket).
  virtual bool shared_memory() const = 0;
  // The connection's socket, readable when completions may have come.
  virtual int fd() const = 0;

  // A buffer to draw the next frame into: rows of `stride` bytes, pixels 0x00RRGGBB in the
  // machine's byte order (what QImage::Format_RGB32 holds). nullptr while every buffer is still
  // queued or shown; a later TakeCompletions frees them.
  virtual uint8_t* NextBuffer(int& stride) = 0;
  // Presents the buffer last handed out at refresh `target_msc` (or the next refresh when that one
  // has passed). Returns the frame's serial (never 0); 0 when no buffer was handed out.
  virtual uint32_t Present(uint64_t target_msc) = 0;
  // The completions that came since the latest call; frees the buffers the server is done with.
  virtual std::vector<PresentCompletion> TakeCompletions() = 0;
  // False once the connection broke (the server went away).
  virtual bool Healthy() const = 0;
};

}  // namespace dualtask::timing
