#pragma once

// Presenting the participant's frames at the refresh: what a display back end that can present
// (the X Present one) offers the window that shows the task, and what the window tells it back.
// The window holds a FramePresenter; it never learns which back end runs. No Qt and no X here: a
// window is told by its window-system id, a frame is plain 32-bit pixels.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dualtask {

// A vblank as the display reported it.
struct PresentVblank {
  uint64_t msc = 0;     // the refresh count
  uint64_t ust_ns = 0;  // monotonic clock
  uint64_t period_ns = 0;
};

// The count of the refresh going on at `now_ns`, extrapolated from `vblank`.
inline uint64_t MscAt(const PresentVblank& vblank, uint64_t now_ns) {
  if (now_ns <= vblank.ust_ns || vblank.period_ns == 0) return vblank.msc;
  return vblank.msc + (now_ns - vblank.ust_ns) / vblank.period_ns;
}

// The side of the timing check's corner square (top left, lit on every other frame, where a
// photodiode can watch the glass) on a picture of `width` x `height`.
inline int TestSquareSide(int width, int height) {
  const int shorter = width < height ? width : height;
  return shorter / 8 > 1 ? shorter / 8 : 1;
}

// How a frame completed, as the window system says.
enum class PresentMode : uint8_t { kCopy = 0, kFlip = 1, kSkip = 2, kSuboptimalCopy = 3 };
const char* PresentModeName(PresentMode mode);

struct PresentCompletion {
  uint32_t serial = 0;
  uint64_t msc = 0;
  uint64_t ust_ns = 0;  // monotonic clock
  PresentMode mode = PresentMode::kCopy;
  // A compositor's presentation feedback flags for a frame it showed (core/presentation_flags.h);
  // none from an X server, or for a frame discarded.
  std::optional<uint32_t> presentation_flags{};
};

// One frame whose completion came, as the run's timing lines count it.
struct PresentedFrame {
  uint32_t serial = 0;
  uint64_t target_msc = 0;  // the refresh it was meant for (0: not known)
  uint64_t msc = 0;         // the refresh it was shown at
  uint64_t ust_ns = 0;      // when (monotonic clock)
  uint64_t requested_ns = 0;
  PresentMode mode = PresentMode::kCopy;
  std::optional<uint32_t> presentation_flags;  // as its completion's

  // Refreshes after the one it was meant for; 0 for a skipped frame (never shown).
  uint64_t RefreshesLate() const {
    return mode != PresentMode::kSkip && target_msc != 0 && msc > target_msc ? msc - target_msc : 0;
  }
};

// Whole frames of one window, put on the screen at a chosen refresh: each frame is drawn by the
// caller into a buffer of ours, presented for a refresh count, and its completion says when it
// reached the screen (the count, the time stamp and whether it was copied, flipped or skipped).
class PresentedFrames {
 public:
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
  // True when the frames go to a surface of the back end's own that covers the participant's
  // output (Wayland) rather than to the window: each frame is the whole output, the window's
  // picture where the window stands on it.
  virtual bool covers_output() const { return false; }
};

// The display back end's side, for whoever presents. LatestVblank is published by the timer's
// polling thread; the rest is called on the main thread.
class FramePresenter {
 public:
  virtual ~FramePresenter() = default;
  // The latest vblank of a back end that presents; nullopt while none runs.
  virtual std::optional<PresentVblank> LatestVblank() const = 0;
  // Frames for the window `window` (its window-system id) of `width` x `height` pixels; nullptr
  // with the reason in `why`.
  virtual std::unique_ptr<PresentedFrames> OpenFrames(uint32_t window, int width, int height,
                                                      std::string& why) = 0;
  // A frame whose completion came (or that was skipped), for the run's timing lines.
  virtual void FramePresented(const PresentedFrame& frame) = 0;
};

}  // namespace dualtask
