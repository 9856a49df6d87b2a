#pragma once

#include <string>
#include <vector>

namespace dualtask {

// Folders whose new entries must reach the disk. A run's end makes several files in the same few
// folders; syncing a folder once after all of its files costs one disk flush where syncing after
// each file cost one per file.
class FolderSyncs {
 public:
  // Notes that the new file `file_path` is on the disk only once its folder's entry is.
  void Add(const std::string& file_path);
  bool empty() const { return folders_.empty(); }

  struct Failure {
    std::string file_path;
    int error = 0;  // errno
  };
  // Syncs every folder noted, once each, in the order first noted, and forgets them. Returns the
  // files whose folder could not be synced.
  std::vector<Failure> SyncAll();

 private:
  struct Folder {
    std::string path;
    std::vector<std::string> files;
  };
  std::vector<Folder> folders_;
};

}  // namespace dualtask
