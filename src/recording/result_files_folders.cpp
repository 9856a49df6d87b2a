#include <filesystem>
#include <string>
#include <system_error>

#include "recording/result_files.h"

namespace dualtask {
namespace {

bool IsPlainFolderName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

}  // namespace

bool FolderExists(const std::string& path) {
  if (path.empty()) return false;
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

std::string EnsureSubfolder(const std::string& parent, const std::string& name) {
  if (parent.empty() || !IsPlainFolderName(name)) return {};
  std::string folder = parent;
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (!FolderExists(folder)) return {};
  if (folder.back() != '/') folder.push_back('/');
  folder += name;
  if (!FolderExists(folder)) {
    // One level only: the parent was checked above, so a missing parent cannot be conjured up.
    std::error_code error;
    std::filesystem::create_directory(folder, error);
    if (!FolderExists(folder)) return {};
    // The new folder's entry in its parent must reach the disk with the files that go into it.
    SyncFolder(parent);
  }
  folder.push_back('/');
  return folder;
}

std::string ResultFileStem(const ResultSources& sources) {
  std::string stem = sources.user_id + sources.run_tag;
  if (sources.training) stem += "Trn";
  return stem;
}

std::string EventFileName(const ResultSources& sources) {
  return ResultFileStem(sources) + "Events" + sources.score_tag + ".txt";
}

std::string TrackingFileName(const ResultSources& sources) {
  return ResultFileStem(sources) + "Track" + sources.score_tag + ".txt";
}

std::string MemoryFileName(const ResultSources& sources) {
  return ResultFileStem(sources) + "Mem" + sources.score_tag + ".txt";
}

std::string MemoryCheckFileName(const ResultSources& sources) {
  return ResultFileStem(sources) + "MemCheck" + sources.score_tag + ".txt";
}

}  // namespace dualtask
