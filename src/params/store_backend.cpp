/*
 * Helpers for key paths and names: one cuts a path at its backslashes, the other compares names
 * through a case fold that does not depend on the locale.
 */
#include "params/store_backend.h"

namespace dualtask::params {
namespace {

char FoldAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

std::vector<std::string> SplitKeyPath(std::string_view path) {
  std::vector<std::string> names;
  size_t start = 0;
  while (true) {
    const size_t end = path.find('\\', start);
    const std::string_view name =
        path.substr(start, end == std::string_view::npos ? end : end - start);
    // A trailing backslash ends here too: start then equals the path's size, for which substr
    // gives an empty name.
    if (name.empty()) {
      throw StoreError("Invalid key path '" + std::string(path) + "'");
    }
    names.emplace_back(name);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return names;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

}  // namespace dualtask::params
