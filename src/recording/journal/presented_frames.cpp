#include "recording/journal/presented_frames.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "recording/journal/journal_format.h"

namespace dualtask::journal {
namespace {

// Longer texts are no reason or mode this program writes.
constexpr std::size_t kLongestReason = 4096;
constexpr std::size_t kLongestMode = 32;

void AppendTime(std::string& out, double value) {
  char text[64];
  const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::hex);
  out.append(text, written.ptr);
}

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

template <typename Number>
bool Whole(std::string_view word, Number& value) {
  const auto [stop, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  return !word.empty() && error == std::errc() && stop == word.data() + word.size();
}

bool DecodeProbe(std::string_view line, PresentedProbe& probe) {
  if (!Time(Word(line), probe.refresh_onset_s) || !Time(Word(line), probe.onset_s) ||
      !Whole(Word(line), probe.digit) || !Whole(Word(line), probe.target_msc) ||
      !Whole(Word(line), probe.msc) || !Whole(Word(line), probe.ust_ns) ||
      !Whole(Word(line), probe.refreshes_late)) {
    return false;
  }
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
    AppendTime(payload, p.refresh_onset_s);
    payload += ' ';
    AppendTime(payload, p.onset_s);
    payload += ' ' + std::to_string(p.digit) + ' ' + std::to_string(p.target_msc) + ' ' +
               std::to_string(p.msc) + ' ' + std::to_string(p.ust_ns) + ' ' +
               std::to_string(p.refreshes_late) + ' ' + p.mode + '\n';
  }
  return payload;
}

bool DecodePresented(std::string_view payload, PresentedOnsets& onsets) {
  if (payload.empty() || payload[0] != kPresentedFrame || payload.back() != '\n') return false;
  payload.remove_prefix(1);
  std::vector<std::string_view> lines;
  while (!payload.empty()) {
    const std::size_t end = payload.find('\n');
    lines.push_back(payload.substr(0, end));
    payload.remove_prefix(end + 1);
  }
  if (lines.size() < 2 || lines[1].size() > kLongestReason) return false;
  PresentedOnsets read;
  std::string_view head = lines[0];
  const std::string_view presented = Word(head);
  if ((presented != "0" && presented != "1") || !Whole(head, read.run_start_monotonic_ns)) {
    return false;
  }
  read.presented = presented == "1";
  read.refresh_onsets_because = Unescape(lines[1]);
  read.probes.resize(lines.size() - 2);
  for (std::size_t i = 2; i < lines.size(); ++i) {
    if (!DecodeProbe(lines[i], read.probes[i - 2])) return false;
  }
  onsets = std::move(read);
  return true;
}

}  // namespace dualtask::journal
