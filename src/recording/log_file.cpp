/*
 * Saves the operator log and tells the operator how that went. `SaveLog` writes one file;
 * `SaveRunLog` uses it for up to two copies, the run's own log and the participant's latest. The
 * paths set by `SetRunLogPaths` are kept for the whole process and decide where `SaveCurrentLog`
 * writes, with `LogFileName` as the fallback when both are empty. A successful `SaveLog` marks the
 * log as saved, which is what `SaveUnsavedLogAtExit` checks.
 */
#include "recording/log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include "core/host.h"
#include "core/log.h"
#include "recording/disk_sync.h"
#include "recording/folder_syncs.h"
#include "recording/post_run_outputs.h"
#include "recording/result_files.h"
#include "recording/run_names.h"

namespace dualtask {

bool SaveLog(const std::string& path) {
  return SaveLog(path, nullptr);
}

bool SaveLog(const std::string& path, FolderSyncs* folders) {
  // Every step is checked: a log cut short by a full disk must not pass for a saved one.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  // `code` keeps the first error: once it is set, the later steps are skipped, except the close,
  // and the message reports the original cause.
  int code = fd < 0 ? errno : 0;
  if (fd >= 0) {
    const std::string text = LogText();
    std::size_t done = 0;
    while (code == 0 && done < text.size()) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      // A write interrupted by a signal is simply tried again, and a short write continues from
      // `done`.
      if (n < 0) {
        if (errno != EINTR) code = errno;
      } else {
        done += static_cast<std::size_t>(n);
      }
    }
    if (code == 0 && DiskSyncsOn() && ::fdatasync(fd) != 0) code = errno;
    // The descriptor is closed even after a failure, but an error from closing counts only when
    // nothing failed before it.
    if (::close(fd) != 0 && code == 0) code = errno;
    if (code == 0 && folders != nullptr) {
      folders->Add(path);
    } else if (code == 0) {
      // A new file survives a power cut only if its folder entry is on the disk too. "a/b.txt"
      // syncs "a/", and a bare name syncs the current folder.
      const std::size_t slash = path.rfind('/');
      SyncFolder(slash == std::string::npos ? "." : path.substr(0, slash + 1));
    }
  }
  if (code == 0) {
    MarkLogSaved();
    return true;
  }
  if (Host* host = LogHost(); host != nullptr) {
    host->ShowMessage("Error " + std::to_string(code) + " writing the log to " + path + ": " +
                          std::generic_category().message(code) + ".",
                      "Saving the log", MessageKind::Error, MessageButtons::Ok);
  }
  return false;
}

namespace {

RunLogPaths& CurrentRunLogPaths() {
  static RunLogPaths paths;
  return paths;
}

}  // namespace

RunLogPaths RunLogPathsFor(const ResultSources& sources) {
  RunLogPaths paths;
  paths.latest = LogFilePathFor(sources.program_folder, sources.user_id);
  const std::string stamp = RunStartStamp(sources);
  if (stamp.empty()) return paths;
  // Keeps the trailing "/", so the file name can be appended as it is.
  const std::string logs = paths.latest.substr(0, paths.latest.rfind('/') + 1);
  paths.own = logs + RunLogFileName(sources, stamp);
  // An empty path means "do not write": when a later run is found in the folder, this run's log
  // must not replace the latest one.
  if (LaterRunIn(logs, "DualTaskLog", ".txt", stamp)) paths.latest.clear();
  return paths;
}

bool SaveRunLog(const RunLogPaths& paths, FolderSyncs* folders) {
  bool saved = true;
  if (!paths.own.empty()) saved = SaveLog(paths.own, folders);
  // `SaveLog` stands before `&& saved` so that the second copy is still tried when the first one
  // failed.
  if (!paths.latest.empty()) saved = SaveLog(paths.latest, folders) && saved;
  return saved;
}

void SetRunLogPaths(const RunLogPaths& paths) {
  CurrentRunLogPaths() = paths;
}

bool SaveCurrentLog() {
  const RunLogPaths& paths = CurrentRunLogPaths();
  if (paths.own.empty() && paths.latest.empty()) return SaveLog(LogFileName());
  return SaveRunLog(paths);
}

bool SaveCurrentLogAndTell() {
  if (!SaveCurrentLog()) return false;
  const RunLogPaths& paths = CurrentRunLogPaths();
  std::string where = paths.own.empty() && paths.latest.empty() ? LogFileName() : paths.own;
  // Names both files when there are two, or just the latest when the run has no log of its own.
  if (!paths.latest.empty() && paths.latest != where) {
    where += where.empty() ? paths.latest : " and to " + paths.latest;
  }
  const std::string text = "The log is saved to " + where + ".";
  std::fprintf(stderr, "dualtask: %s\n", text.c_str());
  if (Host* host = LogHost(); host != nullptr) {
    host->ShowMessage(text, "Saving the log", MessageKind::Information, MessageButtons::Ok);
  }
  return true;
}

bool SaveUnsavedLogAtExit() {
  const std::string& file_name = LogFileName();
  // Nothing to save counts as success, since false tells the caller that a save failed.
  if (LogSavedAsItIs() || LogLineCount() == 0 || file_name.empty()) return true;
  if (!SaveCurrentLog()) return false;
  const std::string text = "The log had not been saved; it is now saved to " + file_name + ".";
  std::fprintf(stderr, "dualtask: %s\n", text.c_str());
  if (Host* host = LogHost(); host != nullptr) {
    host->ShowMessage(text, "Saving the log", MessageKind::Information, MessageButtons::Ok);
  }
  return true;
}

}  // namespace dualtask
