/*
 * Scans the whole argument list, splitting each entry at its first '=', and lets a later match
 * replace an earlier one.
 */
#include "screens/argument_value.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "core/integer_text.h"

namespace dualtask::screens {

uint16_t ReadArgumentValue(const std::vector<std::string>& arguments, const std::string& name,
                           uint16_t default_value) {
  uint16_t result = default_value;
  for (const std::string& argument : arguments) {
    const auto equals = argument.find('=');
    if (equals == std::string::npos) continue;
    std::string key = argument.substr(0, equals);
    // Only the argument's key is lowered, so a name passed with capitals never matches.
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (key != name) continue;
    // The cast wraps: 70000 becomes 4464.
    result = static_cast<uint16_t>(StrToInt(std::string_view(argument).substr(equals + 1)));
  }
  return result;
}

}  // namespace dualtask::screens
