#pragma once

#include <string>

namespace dualtask {

// Writes "dualtask: <text>" on standard error: what a script's own log keeps.
void TellStandardError(const std::string& text);

}  // namespace dualtask
