#include "experiment/user_id.h"

#include "core/integer_text.h"

namespace dualtask {
namespace {

bool IsUnsafeCharacter(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F;
}

std::string MakeFolderSafe(std::string id) {
  bool only_dots = !id.empty();
  for (char& c : id) {
    if (IsUnsafeCharacter(c)) c = '_';
    if (c != '.') only_dots = false;
  }
  // "." and ".." would name the program folder itself or its parent.
  if (only_dots) id.assign(id.size(), '_');
  return id;
}

}  // namespace

std::string NormaliseUserId(std::string_view text) {
  if (const auto number = TryStrToInt(text)) {
    std::string decimal = std::to_string(*number);
    // Below 10 (negative numbers included) the id gets one leading zero, so that folder names of
    // one-digit ids sort with the two-digit ones.
    if (*number < 10) decimal.insert(0, 1, '0');
    return decimal;
  }
  return MakeFolderSafe(std::string(text));
}

}  // namespace dualtask
