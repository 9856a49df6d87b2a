#pragma once

#include <string>

namespace dualtask {

// What the file system under `folder` takes: the longest file name and the longest path, with the
// usual Linux limits (255, 4096) when it does not say.
long NameMax(const std::string& folder);
long PathMax(const std::string& folder);

}  // namespace dualtask
