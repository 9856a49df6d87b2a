#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include "params/parameter_store.h"

namespace dualtask::params {

// A value given as text that does not parse for its key's type.
class ValueSyntaxError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the key from the current store as the program reads it and gives it as text: a float in
// the shortest form that reads back to the same double, with "." always; 1 or 0 for a boolean;
// decimal for integers and words; a text as it is.
std::string ReadAsText(const AnyKey& key);

// A value in the type of its key: double, int32_t, uint16_t, bool or std::string.
using KeyValue = std::variant<double, int32_t, uint16_t, bool, std::string>;

// Parses `text` for the key's type. Throws ValueSyntaxError when it does not parse: a float must
// be a finite decimal number ("2.5", "-1e-3"), an integer a decimal in 32 signed bits, a word a
// decimal from 0 to 65535, a boolean 0, 1, true or false; any text is a text.
KeyValue ParseValueText(const AnyKey& key, std::string_view text);
// Writes a parsed value to the current store as the program writes it.
void WriteValue(const AnyKey& key, const KeyValue& value);
// Both: nothing is written when the text does not parse.
void WriteFromText(const AnyKey& key, std::string_view text);

// The shortest text that reads back to the same double; "." whatever the locale.
std::string FormatDouble(double value);

}  // namespace dualtask::params
