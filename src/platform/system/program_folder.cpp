#include "platform/system/program_folder.h"

#include <cstdlib>
#include <filesystem>

namespace dualtask {

std::string ProgramFolder() {
  std::string folder;
  if (const char* home = std::getenv("DUALTASK_HOME"); home != nullptr && *home != '\0') {
    folder = home;
  } else {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    folder = error ? std::filesystem::current_path().string() : exe.parent_path().string();
  }
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace dualtask
