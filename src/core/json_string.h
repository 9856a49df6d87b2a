#pragma once

#include <string>
#include <string_view>

namespace dualtask {

// `text` as a JSON string literal, quotes included. Bytes that are not valid UTF-8 become U+FFFD,
// so a stray byte in a typed id or a device name cannot make the file unreadable.
std::string JsonString(std::string_view text);

}  // namespace dualtask
