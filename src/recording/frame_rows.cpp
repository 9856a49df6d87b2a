/*
 * Keeps a run's frame rows in storage reserved up front and turns frame modes and change bits into
 * text. Clear empties the rows but keeps their storage, so one record can serve several runs.
 */
#include "recording/frame_rows.h"

#include <string_view>

namespace dualtask {

namespace {

struct ChangeName {
  FrameChange bit;
  std::string_view name;
};
constexpr ChangeName kChangeNames[] = {
    {kFrameFirst, "first"},
    {kFrameAgain, "again"},
    {kFrameProbeOn, "probe_on"},
    {kFrameProbeOff, "probe_off"},
    {kFrameCursor, "cursor"},
    {kFrameFeedbackOn, "feedback_on"},
    {kFrameFeedbackOff, "feedback_off"},
    {kFrameBanner, "banner"},
    {kFrameScoreBar, "score_bar"},
    {kFrameLayout, "layout"},
    {kFrameTestSquare, "test_square"},
};

}  // namespace

const char* FrameModeName(FrameMode mode) {
  switch (mode) {
    case FrameMode::kCopy:
      return "copy";
    case FrameMode::kFlip:
      return "flip";
    case FrameMode::kSkip:
      return "skip";
    case FrameMode::kSuboptimalCopy:
      return "suboptimal copy";
  }
  return "unknown";
}

// Names come out in table order, so 0x18 gives "probe_off,cursor". A bit without a table entry is
// passed over, and alone it gives "none".
std::string FrameChangeNames(uint16_t changes) {
  std::string names;
  for (const ChangeName& c : kChangeNames) {
    if ((changes & c.bit) == 0) continue;
    if (!names.empty()) names += ',';
    names += c.name;
  }
  return names.empty() ? "none" : names;
}

FrameRowRecord::FrameRowRecord(std::size_t capacity) {
  rows_.reserve(capacity);
}

void FrameRowRecord::Clear() noexcept {
  rows_.clear();
  not_kept_ = 0;
}

// Growing the vector could throw, which would end the program in a noexcept function, so a full
// record only counts the row.
void FrameRowRecord::Add(const FrameRow& row) noexcept {
  if (rows_.size() == rows_.capacity()) {
    ++not_kept_;
    return;
  }
  rows_.push_back(row);
}

}  // namespace dualtask
