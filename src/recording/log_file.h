#pragma once

#include <string>

namespace dualtask {

// Writes the operator log to `path`, overwriting, and hands it to the disk before it returns. A
// failure (a file that cannot be created, a write or flush that fails) is reported in the "Saving
// the log" box with the system's error code, the path and the reason; returns false then.
bool SaveLog(const std::string& path);

}  // namespace dualtask
