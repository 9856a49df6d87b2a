/*
 * Writes a run's presented probe onsets as the text of one 'V' frame and reads them back. The
 * first line holds the flag and the run's start, the second the escaped reason, and each further
 * line one probe. The decoder fills an object of its own and hands it over at the end, so it
 * replaces what the caller had and does not add to it.
 */
#include "recording/journal/presented_frames.h"

#include <cstdint>
#include <vector>

#include "recording/journal/frame_words.h"
#include "recording/journal/journal_format.h"

namespace dualtask::journal {
namespace {

// Longer texts are no reason or mode this program writes.
constexpr std::size_t kLongestReason = 4096;
constexpr std::size_t kLongestMode = 32;

bool DecodeProbe(std::string_view line, PresentedProbe& probe) {
  // The || chain runs from left to right and stops at the first bad word, so the fields are read
  // in the order EncodePresented writes them.
  if (!HexTime(TakeWord(line), probe.refresh_onset_s) || !HexTime(TakeWord(line), probe.onset_s) ||
      !WholeNumber(TakeWord(line), probe.digit) || !WholeNumber(TakeWord(line), probe.target_msc) ||
      !WholeNumber(TakeWord(line), probe.msc) || !WholeNumber(TakeWord(line), probe.ust_ns) ||
      !WholeNumber(TakeWord(line), probe.refreshes_late)) {
    return false;
  }
  // What remains of the line is the mode. An empty one is refused, so a line cut off after its
  // numbers does not pass.
  if (probe.digit < 1 || probe.digit > 9 || line.empty() || line.size() > kLongestMode) {
    return false;
  }
  probe.mode = std::string(line);
  return true;
}

}  // namespace

std::string EncodePresented(const PresentedOnsets& onsets) {
  std::string payload(1, kPresentedFrame);
  payload += onsets.presented ? "1 " : "0 ";
  payload += std::to_string(onsets.run_start_monotonic_ns);
  payload += '\n' + Escape(onsets.refresh_onsets_because) + '\n';
  for (const PresentedProbe& p : onsets.probes) {
    AppendHexTime(payload, p.refresh_onset_s);
    payload += ' ';
    AppendHexTime(payload, p.onset_s);
    payload += ' ' + std::to_string(p.digit) + ' ' + std::to_string(p.target_msc) + ' ' +
               std::to_string(p.msc) + ' ' + std::to_string(p.ust_ns) + ' ' +
               std::to_string(p.refreshes_late) + ' ' + p.mode + '\n';
  }
  return payload;
}

bool DecodePresented(std::string_view payload, PresentedOnsets& onsets) {
  std::vector<std::string_view> lines;
  if (!FrameLines(payload, kPresentedFrame, lines) || lines.size() < 2 ||
      lines[1].size() > kLongestReason)
    return false;
  PresentedOnsets read;
  std::string_view head = lines[0];
  const std::string_view presented = TakeWord(head);
  // After the flag is taken, the whole rest of the line must be the start time; additional text
  // there makes the frame malformed.
  if ((presented != "0" && presented != "1") || !WholeNumber(head, read.run_start_monotonic_ns)) {
    return false;
  }
  read.presented = presented == "1";
  read.refresh_onsets_because = Unescape(lines[1]);
  // At least two lines are certain here, so three lines give one probe and two lines give none.
  read.probes.resize(lines.size() - 2);
  for (std::size_t i = 2; i < lines.size(); ++i) {
    if (!DecodeProbe(lines[i], read.probes[i - 2])) return false;
  }
  onsets = std::move(read);
  return true;
}

}  // namespace dualtask::journal
