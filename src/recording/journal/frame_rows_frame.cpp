/*
 * Writes a run's presented frames as one line of space-separated words each, after a first line
 * with the number of frames not kept, and reads them back. No word is labelled, so both functions
 * must agree on the order of the nine fixed words and the optional tenth. Reading builds the rows
 * aside and hands them over only once the whole payload has parsed.
 */
#include "recording/journal/frame_rows_frame.h"

#include <vector>

#include "recording/journal/frame_words.h"

namespace dualtask::journal {

std::string EncodeFrameRows(const PresentedOnsets& onsets) {
  std::string payload(1, kFrameRowsFrame);
  payload.reserve(32 + onsets.frames.size() * 80);
  payload += std::to_string(onsets.frames_not_kept) + '\n';
  for (const FrameRow& r : onsets.frames) {
    payload += std::to_string(r.serial) + ' ' + std::to_string(r.changes) + ' ' +
               std::to_string(static_cast<int>(r.mode)) + ' ' + std::to_string(r.target_msc) + ' ' +
               std::to_string(r.msc) + ' ' + std::to_string(r.ust_ns) + ' ' +
               std::to_string(r.handed_over_ns) + ' ' + std::to_string(r.refreshes_late) + ' ';
    AppendHexTime(payload, r.run_s);
    // A compositor's flags last, only where it presented the frame: a journal written before
    // they were kept reads as frames without them.
    if (r.presentation_flags) payload += ' ' + std::to_string(*r.presentation_flags);
    payload += '\n';
  }
  return payload;
}

bool DecodeFrameRows(std::string_view payload, PresentedOnsets& onsets) {
  std::vector<std::string_view> lines;
  if (!FrameLines(payload, kFrameRowsFrame, lines) || lines.empty()) return false;
  uint64_t not_kept = 0;
  if (!WholeNumber(lines[0], not_kept)) return false;
  // The first line is the count, so three lines give two rows; the check for no lines above keeps
  // this subtraction from wrapping.
  std::vector<FrameRow> rows(lines.size() - 1);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    FrameRow& r = rows[i - 1];
    int mode = 0;
    // The chain runs left to right, which is the order written, and stops at the first bad word; a
    // missing word comes back empty and is refused.
    if (!WholeNumber(TakeWord(line), r.serial) || !WholeNumber(TakeWord(line), r.changes) ||
        !WholeNumber(TakeWord(line), mode) || !WholeNumber(TakeWord(line), r.target_msc) ||
        !WholeNumber(TakeWord(line), r.msc) || !WholeNumber(TakeWord(line), r.ust_ns) ||
        !WholeNumber(TakeWord(line), r.handed_over_ns) ||
        !WholeNumber(TakeWord(line), r.refreshes_late) || !HexTime(TakeWord(line), r.run_s) ||
        mode < 0 || mode > 3) {
      return false;
    }
    if (!line.empty()) {
      uint32_t flags = 0;
      // Flags are optional, but an eleventh word makes the payload malformed.
      if (!WholeNumber(TakeWord(line), flags) || !line.empty()) return false;
      r.presentation_flags = flags;
    }
    r.mode = static_cast<FrameMode>(mode);
  }
  onsets.frames = std::move(rows);
  onsets.frames_not_kept = not_kept;
  return true;
}

}  // namespace dualtask::journal
