#include "recording/journal/marker_frames.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "recording/journal/journal_format.h"

namespace dualtask::journal {
namespace {

constexpr std::string_view kRunPart = "run";
constexpr std::string_view kExercisePart = "exercise";
// Longer texts are no marker output or name this program writes.
constexpr std::size_t kLongestOutput = 4096;
constexpr std::size_t kLongestWord = 64;

void AppendTime(std::string& out, double value) {
  char text[64];
  const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::hex);
  out.append(text, written.ptr);
}

// The next space-separated word of `line`, taken off it.
std::string_view Word(std::string_view& line) {
  const std::size_t space = line.find(' ');
  const std::string_view word = line.substr(0, space);
  line.remove_prefix(space == std::string_view::npos ? line.size() : space + 1);
  return word;
}

bool Time(std::string_view word, double& value) {
  const auto [stop, error] =
      std::from_chars(word.data(), word.data() + word.size(), value, std::chars_format::hex);
  return error == std::errc() && stop == word.data() + word.size() && std::isfinite(value);
}

bool Name(std::string_view word) {
  if (word.empty() || word.size() > kLongestWord) return false;
  for (const char c : word) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

bool DecodeRow(std::string_view line, MarkerRow& row) {
  const std::string_view code_word = Word(line);
  unsigned code = 0;
  const auto [stop, error] =
      std::from_chars(code_word.data(), code_word.data() + code_word.size(), code);
  if (error != std::errc() || stop != code_word.data() + code_word.size() || code == 0 ||
      code > 255) {
    return false;
  }
  row.code = static_cast<uint8_t>(code);
  const std::string_view sent = Word(line);
  if (sent != "0" && sent != "1") return false;
  row.sent = sent == "1";
  if (!Time(Word(line), row.onset_s) || !Time(Word(line), row.written_s) ||
      !Time(Word(line), row.monotonic_s) || !Time(Word(line), row.delay_s)) {
    return false;
  }
  const std::string_view what = Word(line);
  if (!Name(what) || line.empty() || line.size() > kLongestWord) return false;
  row.what = std::string(what);
  row.fault = line == "-" ? std::string() : std::string(line);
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
      AppendTime(payload, time);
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
  if (payload.empty() || payload[0] != kMarkersFrame || payload.back() != '\n') return false;
  payload.remove_prefix(1);
  std::vector<std::string_view> lines;
  while (!payload.empty()) {
    const std::size_t end = payload.find('\n');
    lines.push_back(payload.substr(0, end));
    payload.remove_prefix(end + 1);
  }
  if (lines.size() < 2 || (lines[0] != kRunPart && lines[0] != kExercisePart) ||
      lines[1].size() > kLongestOutput) {
    return false;
  }
  const bool exercise = lines[0] == kExercisePart;
  std::string output = Unescape(lines[1]);
  std::vector<MarkerRow> rows(lines.size() - 2);
  for (std::size_t i = 2; i < lines.size(); ++i) {
    if (!DecodeRow(lines[i], rows[i - 2])) return false;
  }
  markers.in_use = true;
  markers.output = std::move(output);
  std::vector<MarkerRow>& into = exercise ? markers.exercise_rows : markers.rows;
  for (MarkerRow& row : rows) {
    if (!exercise && !row.sent) ++markers.not_sent;
    into.push_back(std::move(row));
  }
  return true;
}

}  // namespace dualtask::journal
