#pragma once

// Every frame of a run's participant window as it reached the screen: the refresh it was meant
// for, the refresh and time stamp of its completion, how it completed, what it changed of the
// picture. Plain data, whatever presented the frames (an X server's Present completions, a
// compositor's presentation feedback); the frames table of a run is made from it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dualtask {

// What a frame changed of the picture before it (bits of FrameRow::changes).
enum FrameChange : uint16_t {
  kFrameFirst = 1 << 0,        // the first frame of the window's presenting: the whole picture
  kFrameAgain = 1 << 1,        // nothing: the same picture again (the window was exposed)
  kFrameProbeOn = 1 << 2,      // a probe digit appeared
  kFrameProbeOff = 1 << 3,     // the probe digit went
  kFrameCursor = 1 << 4,       // the cursor moved (a tracking step)
  kFrameFeedbackOn = 1 << 5,   // "FOUT" or "SNELLER" appeared
  kFrameFeedbackOff = 1 << 6,  // the feedback word went
  kFrameBanner = 1 << 7,       // the exercise banner
  kFrameScoreBar = 1 << 8,     // the score bar
  kFrameLayout = 1 << 9,       // the boundaries or the marks moved
  kFrameTestSquare = 1 << 10,  // the timing check's corner square, lit or dark in turn
};

// How a frame completed, in the numbers of the X Present protocol.
enum class FrameMode : uint8_t { kCopy = 0, kFlip = 1, kSkip = 2, kSuboptimalCopy = 3 };
const char* FrameModeName(FrameMode mode);  // "copy", "flip", "skip", "suboptimal copy"

struct FrameRow {
  // A presented frame. False: a refresh event of a back end that presents nothing (the timing
  // check with the clock model or drm), which has only its refresh number, start and run time.
  bool presented = true;
  uint32_t serial = 0;
  uint16_t changes = 0;
  FrameMode mode = FrameMode::kCopy;
  uint64_t target_msc = 0;      // the refresh it was meant for
  uint64_t msc = 0;             // the refresh of its completion
  uint64_t ust_ns = 0;          // the completion's time stamp, CLOCK_MONOTONIC
  uint64_t handed_over_ns = 0;  // when it was handed to the server, CLOCK_MONOTONIC
  int64_t refreshes_late = 0;   // after the refresh it was meant for; 0 for a skipped frame
  double run_s = 0;             // the completion on the run clock
  // A compositor's presentation feedback flags for the frame it showed (core/presentation_flags.h);
  // none where the frames went to an X server or the compositor discarded the frame.
  std::optional<uint32_t> presentation_flags;
};

// The changes' names joined by commas ("probe_on,cursor"); "none" for no change.
std::string FrameChangeNames(uint16_t changes);

// A run's frames as they complete: room for `capacity` rows is taken once, so adding one never
// allocates; rows beyond it are counted, not kept.
class FrameRowRecord {
 public:
  explicit FrameRowRecord(std::size_t capacity);

  void Clear() noexcept;
  void Add(const FrameRow& row) noexcept;
  const std::vector<FrameRow>& rows() const { return rows_; }
  uint64_t not_kept() const { return not_kept_; }

 private:
  std::vector<FrameRow> rows_;
  uint64_t not_kept_ = 0;
};

}  // namespace dualtask
