#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "params/key_text.h"
#include "params/store_backend.h"

namespace dualtask::params {

// Text forms of raw registry values, for the store tool and the scripts that use it.

// "dword", "sz" or "binary"; nullopt for any other name.
std::optional<RegType> RegTypeFromName(std::string_view name);
const char* RegTypeName(RegType type);

// A DWORD as signed decimal, a string as it is, a binary value as lower-case hex digits.
std::string FormatRegValue(const RegValue& value);

// The reverse of FormatRegValue: a DWORD from a decimal in -2147483648..4294967295 or from "0x"
// and up to eight hex digits; a binary value from an even number of hex digits (either case).
// Throws ValueSyntaxError when the text does not parse.
RegValue ParseRegValue(RegType type, std::string_view text);

}  // namespace dualtask::params
