/*
 * Writes the log text to a file and saves a still unsaved log at exit. The lines, the saved mark,
 * the file name and the host are reached through functions declared elsewhere; nothing is kept
 * here between calls. Both SaveLog forms share one write path, and the exit save goes through it
 * too.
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
#include "recording/result_files.h"

namespace dualtask {

bool SaveLog(const std::string& path) {
  return SaveLog(path, nullptr);
}

bool SaveLog(const std::string& path, FolderSyncs* folders) {
  // Every step is checked: a log cut short by a full disk must not pass for a saved one.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  int code = fd < 0 ? errno : 0;
  if (fd >= 0) {
    const std::string text = LogText();
    std::size_t done = 0;
    while (code == 0 && done < text.size()) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n < 0) {
        // An interrupted write is no failure: `done` stays put and the loop offers the same bytes
        // again.
        if (errno != EINTR) code = errno;
      } else {
        done += static_cast<std::size_t>(n);
      }
    }
    // Flushing comes before the close because it needs the open descriptor.
    if (code == 0 && DiskSyncsOn() && ::fdatasync(fd) != 0) code = errno;
    if (::close(fd) != 0 && code == 0) code = errno;
    if (code == 0 && folders != nullptr) {
      // Reached only after a clean write and close, so a failed file is never queued for a folder
      // sync.
      folders->Add(path);
    } else if (code == 0) {
      const std::size_t slash = path.rfind('/');
      SyncFolder(slash == std::string::npos ? "." : path.substr(0, slash + 1));
    }
  }
  if (code == 0) {
    // Any path counts, not just LogFileName; a later exit save then has nothing to do unless the
    // mark is gone.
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

bool SaveUnsavedLogAtExit() {
  const std::string& file_name = LogFileName();
  if (LogSavedAsItIs() || LogLineCount() == 0 || file_name.empty()) return true;
  // SaveLog has already reported the failure, so no second box is shown.
  if (!SaveLog(file_name)) return false;
  const std::string text = "The log had not been saved; it is now saved to " + file_name + ".";
  std::fprintf(stderr, "dualtask: %s\n", text.c_str());
  if (Host* host = LogHost(); host != nullptr) {
    host->ShowMessage(text, "Saving the log", MessageKind::Information, MessageButtons::Ok);
  }
  return true;
}

}  // namespace dualtask
