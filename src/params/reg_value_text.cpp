/*
 * Converts registry values to and from text, choosing the conversion by the value's type. Binary
 * values are handled after the switch in both directions, since the DWORD and string cases return
 * or throw inside it. What FormatRegValue writes, ParseRegValue reads back to the same number,
 * string or bytes when given the same type; text it cannot parse ends in the error built by
 * BadRaw.
 */
#include "params/reg_value_text.h"

#include <charconv>

namespace dualtask::params {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

ValueSyntaxError BadRaw(std::string_view text, const char* expected) {
  return ValueSyntaxError("Invalid value '" + std::string(text) + "': " + expected + " expected");
}

}  // namespace

std::optional<RegType> RegTypeFromName(std::string_view name) {
  if (name == "dword") return RegType::Dword;
  if (name == "sz") return RegType::Sz;
  if (name == "binary") return RegType::Binary;
  return std::nullopt;
}

const char* RegTypeName(RegType type) {
  switch (type) {
    case RegType::Dword:
      return "dword";
    case RegType::Sz:
      return "sz";
    case RegType::Binary:
      break;
  }
  return "binary";
}

std::string FormatRegValue(const RegValue& value) {
  switch (value.type) {
    case RegType::Dword:
      // The cast makes the top bit a sign, so 0xFFFFFFFF prints as -1, which ParseRegValue turns
      // back into the same 32 bits.
      return std::to_string(static_cast<int32_t>(value.dword));
    case RegType::Sz:
      return value.sz;
    case RegType::Binary:
      break;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t byte : value.binary) {
    hex += kHex[byte >> 4];
    hex += kHex[byte & 0xF];
  }
  return hex;
}

RegValue ParseRegValue(RegType type, std::string_view text) {
  switch (type) {
    case RegType::Dword: {
      const char* end = text.data() + text.size();
      if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        uint32_t value = 0;
        const auto [ptr, ec] = std::from_chars(text.data() + 2, end, value, 16);
        // The length limit also bars extra leading zeros, which from_chars would accept:
        // 0x000000001 has nine digits and is refused.
        if (ec == std::errc() && ptr == end && text.size() <= 10) return RegValue::Dword(value);
      } else {
        // 64 bits hold both the signed and the unsigned 32-bit range, so -1 and 4294967295 both
        // parse and give the same DWORD.
        int64_t value = 0;
        const auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
        if (!text.empty() && ec == std::errc() && ptr == end && value >= INT32_MIN &&
            value <= UINT32_MAX) {
          return RegValue::Dword(static_cast<uint32_t>(value));
        }
      }
      throw BadRaw(text, "a 32-bit decimal number or 0x and hex digits");
    }
    case RegType::Sz:
      return RegValue::Sz(text);
    case RegType::Binary:
      break;
  }
  if (text.size() % 2 != 0) throw BadRaw(text, "an even number of hex digits");
  std::vector<uint8_t> bytes;
  // The even length checked above keeps text[i + 1] in bounds; empty text gives an empty binary
  // value.
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = HexDigit(text[i]);
    const int low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) throw BadRaw(text, "an even number of hex digits");
    bytes.push_back(static_cast<uint8_t>(high << 4 | low));
  }
  return RegValue::Binary(std::move(bytes));
}

}  // namespace dualtask::params
