/*
 * Turns single values into table cells, with kMissing for non-finite numbers, failed conversions
 * and empty text.
 */
#include "export/bids/text_cells.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace dualtask::bids {

std::string FixedText(double value, int decimals) {
  if (!std::isfinite(value)) return std::string(kMissing);
  // The largest double has 309 digits before the point; with sign and point, 89 remain for
  // decimals. A longer text fails the conversion and becomes kMissing.
  char buffer[400];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (result.ec != std::errc()) return std::string(kMissing);
  std::string text(buffer, result.ptr);
  // "-0.000" reads as a negative zero in most tools; a value that rounds to zero has no sign.
  if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
  return text;
}

std::string ShortestText(double value) {
  if (!std::isfinite(value)) return std::string(kMissing);
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (result.ec != std::errc()) return std::string(kMissing);
  return std::string(buffer, result.ptr);
}

std::string CellText(std::string_view text) {
  if (text.empty()) return std::string(kMissing);
  std::string cell(text);
  for (char& c : cell) {
    // Without the cast, bytes above 127 would be negative where char is signed and would be
    // blanked, breaking UTF-8 text.
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
  }
  return cell;
}

std::string KeyText(char character) {
  const auto code = static_cast<unsigned char>(character);
  // For example, 'a' stays "a", while byte 233 becomes "code-233".
  if (code > 32 && code < 127) return std::string(1, character);
  return "code-" + std::to_string(code);
}

}  // namespace dualtask::bids
