#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace dualtask {

// A text that is not a number in the syntax asked for: "'abc' is not a valid integer value".
class ConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The integer syntax of the command line and the stored user id: leading blanks, an optional sign,
// then decimal digits, or hexadecimal digits after "$", "x" or "0x" (either case). Nothing may
// follow. A decimal value must fit 32 signed bits; a hexadecimal one may use all 32 bits and wraps
// ($FFFFFFFF is -1).
std::optional<int32_t> TryStrToInt(std::string_view text);
// The same, throwing ConvertError with "'<text>' is not a valid integer value".
int32_t StrToInt(std::string_view text);

}  // namespace dualtask
