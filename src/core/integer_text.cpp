/*
 * Parses an integer in one pass from left to right: blanks, sign, hexadecimal prefix, digits.
 * TryStrToInt answers bad input with nullopt, which StrToInt turns into an exception.
 */
#include "core/integer_text.h"

namespace dualtask {

std::optional<int32_t> TryStrToInt(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // Rejects texts without a digit, such as "", "-" and "0x".
  if (i >= text.size()) return std::nullopt;

  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value * (hex ? 16 : 10) + digit;
    // Checking after each digit keeps the 64-bit value from overflowing. The decimal limit is one
    // above the largest int32_t, so that -2147483648 gets through.
    if (value > (hex ? 0xFFFFFFFFull : 0x80000000ull)) return std::nullopt;
  }
  if (hex) {
    const auto bits = static_cast<uint32_t>(value);
    const auto result = static_cast<int32_t>(bits);
    // Unsigned negation wraps: "-$1" gives 0xFFFFFFFF, which is -1.
    return negative ? static_cast<int32_t>(0u - bits) : result;
  }
  if (!negative && value > 0x7FFFFFFFull) return std::nullopt;
  // Widened first, because 2147483648 cannot be negated within 32 signed bits.
  return negative ? static_cast<int32_t>(-static_cast<int64_t>(value))
                  : static_cast<int32_t>(value);
}

int32_t StrToInt(std::string_view text) {
  if (auto value = TryStrToInt(text)) return *value;
  throw ConvertError("'" + std::string(text) + "' is not a valid integer value");
}

}  // namespace dualtask
