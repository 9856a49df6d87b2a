/*
 * Asks pathconf for each limit; its -1, for an error or no fixed limit, gives way to the default.
 */
#include "recording/path_limits.h"

#include <unistd.h>

namespace dualtask {

long NameMax(const std::string& folder) {
  const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return limit > 0 ? limit : 255;
}

long PathMax(const std::string& folder) {
  const long limit = ::pathconf(folder.c_str(), _PC_PATH_MAX);
  return limit > 0 ? limit : 4096;
}

}  // namespace dualtask
