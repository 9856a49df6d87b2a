#pragma once

// The pieces the journal's line-based frames are written and read with: times as exact
// hexadecimal floating values, whole numbers, space-separated words, and a frame's lines after
// its kind letter.

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace dualtask::journal {

inline void AppendHexTime(std::string& out, double value) {
  char text[64];
  const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::hex);
  out.append(text, written.ptr);
}

// The next space-separated word of `line`, taken off it.
inline std::string_view TakeWord(std::string_view& line) {
  const std::size_t space = line.find(' ');
  const std::string_view word = line.substr(0, space);
  line.remove_prefix(space == std::string_view::npos ? line.size() : space + 1);
  return word;
}

inline bool HexTime(std::string_view word, double& value) {
  const auto [stop, error] =
      std::from_chars(word.data(), word.data() + word.size(), value, std::chars_format::hex);
  return error == std::errc() && stop == word.data() + word.size() && std::isfinite(value);
}

template <typename Number>
bool WholeNumber(std::string_view word, Number& value) {
  const auto [stop, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  return !word.empty() && error == std::errc() && stop == word.data() + word.size();
}

// The lines of a frame of kind `kind` whose every line ends in '\n'; false when it is not one.
inline bool FrameLines(std::string_view payload, char kind, std::vector<std::string_view>& lines) {
  if (payload.empty() || payload[0] != kind || payload.back() != '\n') return false;
  payload.remove_prefix(1);
  lines.clear();
  while (!payload.empty()) {
    const std::size_t end = payload.find('\n');
    lines.push_back(payload.substr(0, end));
    payload.remove_prefix(end + 1);
  }
  return true;
}

}  // namespace dualtask::journal
