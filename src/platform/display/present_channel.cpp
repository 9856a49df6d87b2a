/*
 * Passes vblanks and presented frames between the display back end and the presenter, each side
 * calling from its own thread. The latest vblank and the tally sit under one mutex, the running
 * back end and its time reader under another, and no method holds both at once.
 */
#include "platform/display/present_channel.h"

#include <utility>

#include "platform/display/present_frames.h"
#include "platform/display/wayland_display.h"
#include "platform/display/wayland_surface.h"

namespace dualtask::display {

std::optional<PresentVblank> PresentChannel::LatestVblank() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return latest_;
}

std::unique_ptr<PresentedFrames> PresentChannel::OpenFrames(uint32_t window, int width, int height,
                                                            std::string& why) {
  // The Wayland back end shows the frames on its own surface, put over the program's other
  // windows anew for them.
  if (const auto surface = RunningWaylandSurface()) {
    auto frames = OpenWaylandFrames(why);
    // Only raised once the frames are open, so a failure leaves the window order alone.
    if (frames) surface->Raise();
    return frames;
  }
  return OpenPresentedFrames(window, width, height, why);
}

void PresentChannel::FramePresented(const PresentedFrame& frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  tally_.Add(frame);
}

void PresentChannel::Publish(const PresentVblank& vblank) {
  std::lock_guard<std::mutex> lock(mutex_);
  latest_ = vblank;
}

void PresentChannel::Started(const void* owner, std::function<uint64_t()> without_vblank_ns) {
  std::lock_guard<std::mutex> lock(live_mutex_);
  live_ = owner;
  without_vblank_ns_ = std::move(without_vblank_ns);
}

void PresentChannel::Withdraw(const void* owner) {
  {
    std::lock_guard<std::mutex> lock(live_mutex_);
    // A back end that ends after another has started must not remove the newer one's reader.
    if (live_ == owner) {
      live_ = nullptr;
      without_vblank_ns_ = nullptr;
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  latest_.reset();
}

std::string PresentChannel::TakePresentedSummary(std::string* completions) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Both lines have to be read before the tally is replaced.
  std::string line = tally_.Line();
  if (completions != nullptr) *completions = tally_.CompletionLine();
  tally_ = PresentTally();
  return line;
}

std::optional<uint64_t> PresentChannel::TimeWithoutVblankNs() const {
  std::lock_guard<std::mutex> lock(live_mutex_);
  if (!without_vblank_ns_) return std::nullopt;
  // Called under the lock, so Withdraw cannot return while the owner is still being read.
  return without_vblank_ns_();
}

}  // namespace dualtask::display
