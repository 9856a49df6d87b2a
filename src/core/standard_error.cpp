/*
 * Prints one prefixed line of text to the standard error stream.
 */
#include "core/standard_error.h"

#include <cstdio>

namespace dualtask {

void TellStandardError(const std::string& text) {
  std::fprintf(stderr, "dualtask: %s\n", text.c_str());
}

}  // namespace dualtask
