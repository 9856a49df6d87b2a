#pragma once

// The timing check's own presented frames: at every refresh a test picture goes to the X server
// for the refresh after the one going on, as the participant's window goes on the X Present back
// end, and every completion is kept: the refresh it was meant for, the one it was shown at, its
// time stamp, and whether it was shown or skipped. The picture is black with a square in the top
// left corner that is lit on every other frame (where a photodiode can watch the glass).
//
// No Qt and no X here: the frames go through a PresentedFrames, so tests can answer them.

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "core/frame_presenter.h"
#include "platform/display/present_tally.h"
#include "timing/timing_check_report.h"

namespace dualtask::display {

class TimingCheckFrames {
 public:
  explicit TimingCheckFrames(std::unique_ptr<PresentedFrames> frames);

  PresentedFrames& frames() { return *frames_; }

  // At a refresh: takes the completions that came, then hands the next picture over for the
  // refresh after the one going on at `now_ns` by `vblank`. False when no frame went: that refresh
  // already has one (refreshes caught up together), or every buffer was still with the server
  // (the refresh is counted as held back).
  bool PresentNext(const PresentVblank& vblank, uint64_t now_ns);
  // Takes the completions that came (the connection's socket was readable).
  void TakeCompletions();
  // Frames handed over whose completion has not come yet.
  std::size_t waiting() const { return pending_.size(); }

  // The count begins anew: frames handed over before are answered but no longer counted.
  void Restart();

  // The counted frames that came back, in the order their completions came.
  const std::vector<PresentedFrame>& answered() const { return answered_; }
  // The figures so far; frames still waiting count as unanswered.
  timing::PresentedCheckFigures Figures() const;

  // The side of the corner square for a picture of `width` x `height`.
  static int SquareSide(int width, int height);

 private:
  struct Pending {
    uint32_t serial = 0;
    uint64_t target_msc = 0;
    uint64_t requested_ns = 0;
    bool counted = true;
  };

  void Draw(uint8_t* pixels, int stride, bool lit);

  std::unique_ptr<PresentedFrames> frames_;
  std::deque<Pending> pending_;
  std::vector<const uint8_t*> cleared_;  // buffers painted black once
  uint64_t handed_over_ = 0;             // pictures so far, counted or not: the square's phase
  uint64_t last_target_ = 0;             // the refresh the latest picture was meant for
  long long requested_ = 0;
  long long held_back_ = 0;
  PresentTally tally_;
  std::vector<PresentedFrame> answered_;
};

}  // namespace dualtask::display
