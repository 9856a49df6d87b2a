#include "platform/display/timing_check_frames.h"

#include <algorithm>
#include <cstring>

namespace dualtask::display {

namespace {

constexpr uint32_t kLit = 0x00FFFFFF;
constexpr uint32_t kDark = 0x00000000;

}  // namespace

TimingCheckFrames::TimingCheckFrames(std::unique_ptr<PresentedFrames> frames)
    : frames_(std::move(frames)) {}

int TimingCheckFrames::SquareSide(int width, int height) {
  return TestSquareSide(width, height);
}

bool TimingCheckFrames::PresentNext(const PresentVblank& vblank, uint64_t now_ns) {
  TakeCompletions();
  const uint64_t target = MscAt(vblank, now_ns) + 1;
  // Refreshes caught up together come in one go: their frames would all be meant for the same
  // refresh, and all but the last skipped by the check's own doing.
  if (target <= last_target_) return false;
  int stride = 0;
  uint8_t* pixels = frames_->NextBuffer(stride);
  if (pixels == nullptr) {
    ++held_back_;
    return false;
  }
  Draw(pixels, stride, handed_over_ % 2 == 1);
  const uint32_t serial = frames_->Present(target);
  if (serial == 0) return false;
  ++handed_over_;
  ++requested_;
  last_target_ = target;
  pending_.push_back({serial, target, now_ns, true});
  return true;
}

void TimingCheckFrames::Draw(uint8_t* pixels, int stride, bool lit) {
  const int width = frames_->width();
  const int height = frames_->height();
  // A buffer holds the previous picture it carried; only the square differs between pictures.
  if (std::find(cleared_.begin(), cleared_.end(), pixels) == cleared_.end()) {
    for (int y = 0; y < height; ++y) {
      std::memset(pixels + static_cast<std::size_t>(y) * stride, 0,
                  static_cast<std::size_t>(width) * 4);
    }
    cleared_.push_back(pixels);
  }
  const int side = SquareSide(width, height);
  const uint32_t colour = lit ? kLit : kDark;
  for (int y = 0; y < side; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(pixels + static_cast<std::size_t>(y) * stride);
    std::fill(row, row + side, colour);
  }
}

void TimingCheckFrames::TakeCompletions() {
  for (const PresentCompletion& done : frames_->TakeCompletions()) {
    // Not always in the order handed over: a skipped frame's notice may follow the completion of
    // the frame that took its refresh.
    const auto it = std::find_if(pending_.begin(), pending_.end(),
                                 [&](const Pending& p) { return p.serial == done.serial; });
    if (it == pending_.end()) continue;
    const Pending frame = *it;
    pending_.erase(it);
    if (!frame.counted) continue;
    PresentedFrame record;
    record.serial = frame.serial;
    record.target_msc = frame.target_msc;
    record.msc = done.msc;
    record.ust_ns = done.ust_ns;
    record.requested_ns = frame.requested_ns;
    record.mode = done.mode;
    record.presentation_flags = done.presentation_flags;
    tally_.Add(record);
    answered_.push_back(record);
  }
}

void TimingCheckFrames::Restart() {
  for (Pending& frame : pending_) frame.counted = false;
  requested_ = 0;
  held_back_ = 0;
  tally_ = PresentTally();
  answered_.clear();
}

timing::PresentedCheckFigures TimingCheckFrames::Figures() const {
  timing::PresentedCheckFigures f;
  f.requested = requested_;
  f.presented = static_cast<long long>(tally_.presented());
  f.late = static_cast<long long>(tally_.late());
  f.most_late = static_cast<long long>(tally_.most_late());
  f.skipped = static_cast<long long>(tally_.skipped());
  f.held_back = held_back_;
  f.unanswered = static_cast<long long>(
      std::count_if(pending_.begin(), pending_.end(), [](const Pending& p) { return p.counted; }));
  f.latency_median_ms = tally_.LatencyMedianNs() / 1e6;
  f.latency_max_ms = tally_.LatencyMaxNs() / 1e6;
  return f;
}

}  // namespace dualtask::display
