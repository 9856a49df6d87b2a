/*
 * Turns lists of marker rows into the text of an 'M' frame and back. Both directions share one
 * line layout, so a change to the fields EncodeMarkers writes needs the same change in DecodeRow.
 * Decoding checks each row before the caller's markers are touched, then appends, so that
 * successive frames of one part add up.
 */
#include "recording/journal/marker_frames.h"

#include <cstdint>

#include "recording/journal/frame_words.h"
#include "recording/journal/journal_format.h"

namespace dualtask::journal {
namespace {

constexpr std::string_view kRunPart = "run";
constexpr std::string_view kExercisePart = "exercise";
// Longer texts are no marker output or name this program writes.
constexpr std::size_t kLongestOutput = 4096;
constexpr std::size_t kLongestWord = 64;

bool Name(std::string_view word) {
  if (word.empty() || word.size() > kLongestWord) return false;
  for (const char c : word) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

// Takes the words off the front of the line in the order they were written; what is left at the
// end is the fault, which may hold spaces.
bool DecodeRow(std::string_view line, MarkerRow& row) {
  unsigned code = 0;
  // The range is checked before the cast to eight bits: 256 would otherwise wrap to 0.
  if (!WholeNumber(TakeWord(line), code) || code == 0 || code > 255) return false;
  row.code = static_cast<uint8_t>(code);
  const std::string_view sent = TakeWord(line);
  if (sent != "0" && sent != "1") return false;
  row.sent = sent == "1";
  if (!HexTime(TakeWord(line), row.onset_s) || !HexTime(TakeWord(line), row.written_s) ||
      !HexTime(TakeWord(line), row.monotonic_s) || !HexTime(TakeWord(line), row.delay_s)) {
    return false;
  }
  const std::string_view what = TakeWord(line);
  if (!Name(what) || line.empty() || line.size() > kLongestWord) return false;
  row.what = std::string(what);
  row.fault = line == "-" ? std::string() : std::string(line);
  // A row is either sent without a fault or not sent with one. Sent "1" with "-" passes; "1" with
  // a fault text, or "0" with "-", is refused.
  return row.sent == row.fault.empty();
}

}  // namespace

std::string EncodeMarkers(bool exercise, std::string_view output,
                          const std::vector<MarkerRow>& rows) {
  std::string payload(1, kMarkersFrame);
  payload += exercise ? kExercisePart : kRunPart;
  payload += '\n' + Escape(output) + '\n';
  for (const MarkerRow& row : rows) {
    payload += std::to_string(row.code);
    payload += row.sent ? " 1 " : " 0 ";
    for (const double time : {row.onset_s, row.written_s, row.monotonic_s, row.delay_s}) {
      AppendHexTime(payload, time);
      payload += ' ';
    }
    payload += row.what;
    payload += ' ';
    payload += row.fault.empty() ? std::string("-") : row.fault;
    payload += '\n';
  }
  return payload;
}

bool DecodeMarkers(std::string_view payload, RunMarkers& markers) {
  std::vector<std::string_view> lines;
  if (!FrameLines(payload, kMarkersFrame, lines) || lines.size() < 2 ||
      (lines[0] != kRunPart && lines[0] != kExercisePart) || lines[1].size() > kLongestOutput) {
    return false;
  }
  const bool exercise = lines[0] == kExercisePart;
  std::string output = Unescape(lines[1]);
  // The size cannot wrap: fewer than two lines were refused above.
  std::vector<MarkerRow> rows(lines.size() - 2);
  for (std::size_t i = 2; i < lines.size(); ++i) {
    if (!DecodeRow(lines[i], rows[i - 2])) return false;
  }
  markers.in_use = true;
  markers.output = std::move(output);
  std::vector<MarkerRow>& into = exercise ? markers.exercise_rows : markers.rows;
  for (MarkerRow& row : rows) {
    // The count covers the run's rows; unsent exercise markers stay visible in their own rows but
    // are not added to it.
    if (!exercise && !row.sent) ++markers.not_sent;
    into.push_back(std::move(row));
  }
  return true;
}

}  // namespace dualtask::journal
