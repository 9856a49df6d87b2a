/*
 * Decides where a run's files go and what they are called, and checks beforehand whether those
 * names fit the file system. EnsureSubfolder builds a folder path one level at a time and leaves a
 * new folder's entry either to SyncFolder or to the caller's FolderSyncs. The file name functions
 * share ResultFileStem, but ResultNameProblem puts the same names together by itself from loose
 * values, so a changed name has to be changed in both places.
 */
#include <filesystem>
#include <string>
#include <system_error>

#include "recording/path_limits.h"
#include "recording/result_files.h"

namespace dualtask {
namespace {

bool IsPlainFolderName(const std::string& name) {
  // The explicit length 2 keeps the NUL among the refused characters; without it the view would
  // end after "/". The empty name passes here, since EnsureSubfolder gives it a meaning of its
  // own.
  return name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

// An id of up to 24 bytes is shown whole; one of 25 becomes its first 20 and "...", 23 in all.
std::string Shortened(const std::string& id) {
  return id.size() <= 24 ? id : id.substr(0, 20) + "...";
}

}  // namespace

bool FolderExists(const std::string& path) {
  if (path.empty()) return false;
  std::error_code error;
  // The overload with an error code does not throw for a path that cannot be examined: it counts
  // as no folder.
  return std::filesystem::is_directory(path, error);
}

std::string EnsureSubfolder(const std::string& parent, const std::string& name,
                            FolderSyncs* folders) {
  if (parent.empty() || !IsPlainFolderName(name)) return {};
  std::string folder = parent;
  // "/data/" is checked as "/data" and gets its slash back below; "/" alone is kept, as cutting it
  // would leave nothing to check.
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (!FolderExists(folder)) return {};
  if (folder.back() != '/') folder.push_back('/');
  if (name.empty()) return folder;
  folder += name;
  if (!FolderExists(folder)) {
    // One level only: the parent was checked above, so a missing parent cannot be conjured up.
    std::error_code error;
    std::filesystem::create_directory(folder, error);
    // Success is judged by the folder being there, not by what create_directory returned, so one
    // made by another process in the meantime is accepted, while a plain file of that name gives
    // the empty result.
    if (!FolderExists(folder)) return {};
    // The new folder's entry in its parent must reach the disk with the files that go into it.
    if (folders != nullptr) {
      folders->Add(folder);
    } else {
      SyncFolder(parent);
    }
  }
  folder.push_back('/');
  return folder;
}

std::string ResultNameProblem(const std::string& program_folder, const std::string& user_id,
                              const std::string& run_tag, bool training,
                              const std::string& score_tag) {
  const std::string stem = user_id + run_tag + (training ? "Trn" : "");
  const std::string user_folder = program_folder + (user_id.empty() ? "" : user_id + "/");
  // Every name a run writes, with the folder it goes into; the log file carries the id alone.
  const struct {
    std::string folder;
    std::string name;
  } files[] = {
      {user_folder + "Events/", stem + "Events" + score_tag + ".txt"},
      {user_folder, stem + "Track" + score_tag + ".txt"},
      {user_folder, stem + "Mem" + score_tag + ".txt"},
      {user_folder + "Logs/", stem + "MemCheck" + score_tag + ".txt"},
      {user_folder + "Logs/", user_id + "DualTaskLog.txt"},
  };
  const std::string quoted = "The user id \"" + Shortened(user_id) + "\" (" +
                             std::to_string(user_id.size()) + " characters)";
  const long name_max = NameMax(program_folder);
  // The id alone names the user folder, so it is tested before the longer file names and gets its
  // own message.
  if (static_cast<long>(user_id.size()) > name_max) {
    return quoted + " is too long for a folder name: this system takes at most " +
           std::to_string(name_max) + " characters. Choose a shorter user id.";
  }
  for (const auto& file : files) {
    if (static_cast<long>(file.name.size()) > name_max) {
      return quoted + " is too long for the result file names: \"" + Shortened(file.name) +
             "\" would have " + std::to_string(file.name.size()) +
             " characters, and this system takes at most " + std::to_string(name_max) +
             ". Choose a shorter user id.";
    }
    const std::size_t path_length = file.folder.size() + file.name.size();
    // A path exactly as long as the limit is refused too, which leaves a byte for the closing NUL.
    if (static_cast<long>(path_length) >= PathMax(program_folder)) {
      return quoted + " makes the path of a result file " + std::to_string(path_length) +
             " characters long, more than this system takes below " + program_folder +
             ". Choose a shorter user id.";
    }
  }
  return {};
}

// The id "ab" with run tag "T3" and training gives "abT3Trn"; with score tag "DL" the event file
// is then "abT3TrnEventsDL.txt".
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
