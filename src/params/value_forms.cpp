/*
 * Turns program values into registry values and back, a missing value giving the caller's default.
 * Floats are kept as eight bytes and text as a string, and their reads throw for any other form.
 * Integer reads take a DWORD or text; the word and boolean reads go through them and so accept the
 * same forms.
 */
#include "params/value_forms.h"

#include <bit>
#include <charconv>

namespace dualtask::params {

StoreError InvalidDataType(std::string_view value_name) {
  return StoreError("Invalid data type for '" + std::string(value_name) + "'");
}

std::optional<int32_t> ParseDecimal(std::string_view text) {
  // from_chars takes a '-' but not a '+'.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // from_chars would take the '-' left after the '+' and let "+-5" through as -5.
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
  // The ptr test refuses trailing characters, as in "30s"; ec covers empty text and numbers beyond
  // 32 bits.
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

RegValue FloatForm(double value) {
  // Little-endian whatever the host's order, so a database moves between machines unchanged.
  const auto bits = std::bit_cast<uint64_t>(value);
  std::vector<uint8_t> bytes(8);
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
  return RegValue::Binary(std::move(bytes));
}

RegValue IntegerForm(int32_t value, const std::optional<RegValue>& existing) {
  if (existing && existing->type == RegType::Sz) return RegValue::Sz(std::to_string(value));
  return RegValue::Dword(static_cast<uint32_t>(value));
}

RegValue BooleanForm(bool value) {
  return RegValue::Sz(value ? "1" : "0");
}

RegValue TextForm(std::string_view value) {
  return RegValue::Sz(value);
}

double ReadFloatForm(const std::optional<RegValue>& stored, std::string_view name, double def) {
  if (!stored) return def;
  if (stored->type != RegType::Binary || stored->binary.size() != 8) throw InvalidDataType(name);
  uint64_t bits = 0;
  // The byte is widened before the shift because it would otherwise promote to int, too narrow for
  // shifts of up to 56 bits.
  for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(stored->binary[i]) << (8 * i);
  return std::bit_cast<double>(bits);
}

int32_t ReadIntegerForm(const std::optional<RegValue>& stored, std::string_view name, int32_t def) {
  if (!stored) return def;
  switch (stored->type) {
    case RegType::Dword:
      return static_cast<int32_t>(stored->dword);
    case RegType::Sz:
      // Text that is not a decimal number gives the default instead of an exception; a binary
      // value goes on to the throw below.
      return ParseDecimal(stored->sz).value_or(def);
    case RegType::Binary:
      break;
  }
  throw InvalidDataType(name);
}

uint16_t ReadWordForm(const std::optional<RegValue>& stored, std::string_view name, uint16_t def) {
  // Only the low 16 bits are kept, so a stored 65536 reads as 0 and -1 as 65535.
  return static_cast<uint16_t>(static_cast<uint32_t>(ReadIntegerForm(stored, name, def)) & 0xFFFFu);
}

bool ReadBooleanForm(const std::optional<RegValue>& stored, std::string_view name, bool def) {
  return ReadIntegerForm(stored, name, def ? 1 : 0) != 0;
}

std::string ReadTextForm(const std::optional<RegValue>& stored, std::string_view name,
                         std::string_view def) {
  if (!stored) return std::string(def);
  if (stored->type != RegType::Sz) throw InvalidDataType(name);
  return stored->sz;
}

}  // namespace dualtask::params
