#pragma once

// What the X Present back end and whoever presents the participant's frames tell each other: the
// latest vblank (published by the timer's polling thread), the presented frames' tally (kept on
// the main thread, taken into the run's timing lines by the back end), and the back end's time
// without vblank reports. The program makes one before its timer platform, hands it to the
// display back end it chooses and, as a FramePresenter, to the window.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/frame_presenter.h"
#include "platform/display/present_tally.h"

namespace dualtask::display {

class PresentChannel final : public FramePresenter {
 public:
  std::optional<PresentVblank> LatestVblank() const override;
  std::unique_ptr<PresentedFrames> OpenFrames(uint32_t window, int width, int height,
                                              std::string& why) override;
  void FramePresented(const PresentedFrame& frame) override;

  // The back end's side. Publish runs on the polling thread.
  void Publish(const PresentVblank& vblank);
  // The back end `owner` started: `without_vblank_ns` reads its time without vblank reports in all.
  void Started(const void* owner, std::function<uint64_t()> without_vblank_ns);
  // The back end `owner` ended: nothing is published until one starts again.
  void Withdraw(const void* owner);
  // The tally's line, and a new tally begins; empty when nothing was presented. `completions` (may
  // be null) takes the tally's line on how the frames completed (copy or flip).
  std::string TakePresentedSummary(std::string* completions = nullptr);
  // While a back end runs: its time without vblank reports (paced by the clock meanwhile) since it
  // started, the stretch going on included. Whoever measures over a span of its own takes the
  // difference of two readings. nullopt while none runs.
  std::optional<uint64_t> TimeWithoutVblankNs() const;

 private:
  // The back end publishes while it holds its own lock, and the reading of its time without
  // vblank takes that lock: the two never share a mutex, so neither waits for the other in turn.
  mutable std::mutex mutex_;
  std::optional<PresentVblank> latest_;
  PresentTally tally_;
  mutable std::mutex live_mutex_;
  const void* live_ = nullptr;
  std::function<uint64_t()> without_vblank_ns_;
};

}  // namespace dualtask::display
