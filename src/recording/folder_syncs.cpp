/*
 * Groups new files by parent folder, so that SyncAll flushes a folder once and, when that fails,
 * reports each file noted under it.
 */
#include "recording/folder_syncs.h"

#include <cerrno>
#include <filesystem>

#include "recording/result_files.h"

namespace dualtask {

void FolderSyncs::Add(const std::string& file_path) {
  const std::string folder = std::filesystem::path(file_path).parent_path().string();
  for (Folder& f : folders_) {
    if (f.path == folder) {
      f.files.push_back(file_path);
      return;
    }
  }
  folders_.push_back({folder, {file_path}});
}

std::vector<FolderSyncs::Failure> FolderSyncs::SyncAll() {
  std::vector<Failure> failures;
  for (const Folder& f : folders_) {
    // Cleared so that an errno left by an earlier call is not reported; a failure that sets none
    // becomes EIO.
    errno = 0;
    if (SyncFolder(f.path)) continue;
    const int error = errno != 0 ? errno : EIO;
    for (const std::string& file : f.files) failures.push_back({file, error});
  }
  folders_.clear();
  return failures;
}

}  // namespace dualtask
