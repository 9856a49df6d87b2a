/*
 * Holds the operator log in memory, counts registered errors and writes the log text to disk. The
 * functions share one state object: adding or clearing lines marks the log as unsaved, a
 * successful save marks it as saved, and the save at exit acts on that mark. The exit save needs a
 * file name set beforehand. Message boxes appear only once a host is set.
 */
#include "recording/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "app/host.h"
#include "recording/disk_sync.h"
#include "recording/folder_syncs.h"
#include "recording/result_files.h"

namespace dualtask {
namespace {

struct LogState {
  std::vector<std::string> lines;
  std::string file_name;
  bool saved_as_it_is = false;  // the lines as they are now went to a file
  int32_t error_count = 0;
  // Not owned; while null, a failed save shows only in SaveLog's return value.
  Host* host = nullptr;
  LogObserver observer = nullptr;
  void* observer_context = nullptr;
};

// Built on the first call, so a caller that runs during static initialization still finds a
// complete state.
LogState& State() {
  static LogState state;
  return state;
}

}  // namespace

void AddLogLine(std::string_view text) {
  LogState& state = State();
  state.lines.emplace_back(text);
  state.saved_as_it_is = false;
  if (state.observer != nullptr) state.observer(text, state.observer_context);
}

void SetLogObserver(LogObserver observer, void* context) {
  State().observer = observer;
  State().observer_context = context;
}

// The error count, file name, host and observer outlive the clearing.
void ClearLog() {
  State().lines.clear();
  State().saved_as_it_is = false;
}

std::size_t LogLineCount() {
  return State().lines.size();
}

std::string LogText() {
  std::string text;
  std::size_t size = 0;
  // The 2 is for CR LF: lines "ab" and "c" reserve 4 + 3 = 7 bytes.
  for (const auto& line : State().lines) size += line.size() + 2;
  text.reserve(size);
  for (const auto& line : State().lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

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
    // A write may take only part of the text, so each pass goes on from `done`. An interrupted
    // call leaves `code` at 0 and the same bytes are tried again.
    while (code == 0 && done < text.size()) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n < 0) {
        if (errno != EINTR) code = errno;
      } else {
        done += static_cast<std::size_t>(n);
      }
    }
    if (code == 0 && DiskSyncsOn() && ::fdatasync(fd) != 0) code = errno;
    // The file is closed even after a failure, but a close error must not replace the earlier one
    // that explains it.
    if (::close(fd) != 0 && code == 0) code = errno;
    if (code == 0 && folders != nullptr) {
      folders->Add(path);
    } else if (code == 0) {
      const std::size_t slash = path.rfind('/');
      // Keeping the slash makes "/run.log" give "/" rather than an empty name; "run.log" gives
      // ".".
      SyncFolder(slash == std::string::npos ? "." : path.substr(0, slash + 1));
    }
  }
  if (code == 0) {
    State().saved_as_it_is = true;
    return true;
  }
  if (State().host != nullptr) {
    State().host->ShowMessage("Error " + std::to_string(code) + " writing the log to " + path +
                                  ": " + std::generic_category().message(code) + ".",
                              "Saving the log", MessageKind::Error, MessageButtons::Ok);
  }
  return false;
}

void SetLogFileName(const std::string& path) {
  State().file_name = path;
}

const std::string& LogFileName() {
  return State().file_name;
}

bool SaveUnsavedLogAtExit() {
  LogState& state = State();
  // With no lines or no file name there is nothing to attempt, which counts as success.
  if (state.saved_as_it_is || state.lines.empty() || state.file_name.empty()) return true;
  if (!SaveLog(state.file_name)) return false;
  const std::string text = "The log had not been saved; it is now saved to " + state.file_name + ".";
  std::fprintf(stderr, "dualtask: %s\n", text.c_str());
  if (state.host != nullptr) {
    state.host->ShowMessage(text, "Saving the log", MessageKind::Information, MessageButtons::Ok);
  }
  return true;
}

void RegisterError(std::string_view text) {
  LogState& state = State();
  state.error_count += 1;
  std::string line = "ERROR: ";
  line += text;
  // Going through AddLogLine shows the error to the observer and marks the log unsaved.
  AddLogLine(line);
  if (state.error_count >= 100 && state.host != nullptr) {
    state.host->ShowMessage("Already 100 errors registered.", "Errors", MessageKind::Warning,
                            MessageButtons::Ok);
  }
}

int32_t ErrorCount() {
  return State().error_count;
}

void SetLogHost(Host* host) {
  State().host = host;
}

// The host and observer stay set.
void ResetLogForTesting() {
  State().lines.clear();
  State().file_name.clear();
  State().saved_as_it_is = false;
  State().error_count = 0;
}

}  // namespace dualtask
