#include "recording/journal/recovery.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/log.h"
#include "recording/journal/journal_format.h"
#include "recording/log_file.h"
#include "recording/number_format.h"
#include "recording/post_run_outputs.h"

namespace dualtask::journal {
namespace {

namespace fs = std::filesystem;

// An open journal with its lock; closing releases both.
class LockedFile {
 public:
  LockedFile(const std::string& path, int flags, int lock) {
    fd_ = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd_ < 0) {
      error_ = errno;
      return;
    }
    if (::flock(fd_, lock | LOCK_NB) != 0) {
      error_ = errno;
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~LockedFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;
  int fd() const { return fd_; }
  bool busy() const { return error_ == EWOULDBLOCK; }
  int error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

bool ReadAll(int fd, std::string& bytes) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

uint32_t U32(const char* p) {
  uint32_t value;
  std::memcpy(&value, p, 4);
  return value;
}

Contents Parse(const std::string& bytes) {
  Contents contents;
  contents.events = std::make_unique<EventList>();
  if (bytes.compare(0, kMark.size(), kMark) != 0) {
    contents.problem = "not a run journal";
    return contents;
  }
  std::size_t at = kMark.size();
  bool header = false;
  while (at + 8 <= bytes.size()) {
    const uint32_t size = U32(&bytes[at]);
    const uint32_t crc = U32(&bytes[at + 4]);
    if (size == 0 || size > bytes.size() - at - 8) break;  // cut off by the crash
    const std::string_view payload(&bytes[at + 8], size);
    if (Crc32(payload.data(), payload.size()) != crc) break;
    at += 8 + size;
    switch (payload[0]) {
      case kHeaderFrame:
        header = DecodeHeader(payload, contents.sources, contents.log_lines);
        if (!header) {
          contents.problem = "written by a build of another layout";
          return contents;
        }
        break;
      case kEventsFrame: {
        if (payload.size() < 9) break;
        const uint32_t first = U32(&payload[1]);
        const uint32_t count = U32(&payload[5]);
        if (payload.size() != 9 + count * sizeof(EventRecord) + sizeof(Counters) ||
            first + count > kEventListSlots) {
          break;
        }
        for (uint32_t i = 0; i < count; ++i) {
          std::memcpy(&contents.events->records[first + i], &payload[9 + i * sizeof(EventRecord)],
                      sizeof(EventRecord));
        }
        contents.events->count = static_cast<uint16_t>(first + count - 1);
        Counters counters;
        std::memcpy(&counters, &payload[9 + count * sizeof(EventRecord)], sizeof counters);
        ApplyCounters(counters, contents.sources);
        break;
      }
      case kLogFrame:
        for (std::string& line : DecodeLogPayload(payload)) {
          contents.log_lines.push_back(std::move(line));
        }
        break;
      case kCompleteFrame:
        contents.complete = true;
        break;
      case kWrittenFrame:
        contents.written = DecodeWritten(payload);
        break;
      default:
        break;
    }
  }
  if (!header) {
    contents.problem = "its header is missing";
    return contents;
  }
  contents.readable = true;
  const EventList& events = *contents.events;
  if (events.count > 0) contents.last_event_time = events.records[events.count].time;
  return contents;
}

// The moment of the last journaled event on the wall clock: the run's start plus the timer's
// time since then. The program would have written its files then.
DateTime LastEventWallClock(const Contents& contents) {
  const EventList& events = *contents.events;
  if (events.count == 0 || events.records[1].kind != 'S') return 0;
  const EventRecord& start = events.records[1];
  return start.wall.wall_clock +
         static_cast<double>(contents.last_event_time - start.time) / 86400.0;
}

bool MarkComplete(int fd) {
  std::string frame;
  AppendFrame(frame, std::string(1, kCompleteFrame));
  if (::lseek(fd, 0, SEEK_END) < 0) return false;
  return ::write(fd, frame.data(), frame.size()) == static_cast<ssize_t>(frame.size()) &&
         ::fdatasync(fd) == 0;
}

void RemoveJournal(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return;
  const fs::path folder = fs::path(path).parent_path();
  SyncFolder(folder.string());
  if (::rmdir(folder.c_str()) == 0) SyncFolder(folder.parent_path().string());
}

}  // namespace

Contents ReadJournal(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::string bytes;
  if (fd < 0 || !ReadAll(fd, bytes)) {
    Contents contents;
    contents.problem = SystemReason(errno);
    if (fd >= 0) ::close(fd);
    return contents;
  }
  ::close(fd);
  return Parse(bytes);
}

std::vector<std::string> FindJournals(const std::string& program_folder) {
  std::vector<std::string> found;
  std::error_code error;
  std::vector<fs::path> folders = {fs::path(program_folder) / kFolderName};
  for (const auto& entry : fs::directory_iterator(program_folder, error)) {
    std::error_code ignored;
    if (entry.is_directory(ignored)) folders.push_back(entry.path() / kFolderName);
  }
  for (const fs::path& folder : folders) {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
      const std::string name = entry.path().filename().string();
      if (name.size() > kFileSuffix.size() &&
          name.compare(name.size() - kFileSuffix.size(), kFileSuffix.size(), kFileSuffix) == 0) {
        found.push_back(entry.path().string());
      }
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

bool JournalInUse(const std::string& path) {
  const LockedFile file(path, O_RDONLY, LOCK_SH);
  return file.busy();
}

std::vector<std::string> UnfinishedJournals(const std::string& program_folder) {
  std::vector<std::string> unfinished;
  for (const std::string& path : FindJournals(program_folder)) {
    if (JournalInUse(path)) continue;
    const Contents contents = ReadJournal(path);
    if (!contents.complete) unfinished.push_back(path);
  }
  return unfinished;
}

RecoveryOutcome RecoverJournal(const std::string& path, const std::string& program_folder,
                               DateTime now, Host* host,
                               const std::vector<PostRunOutput>& outputs) {
  using Kind = RecoveryOutcome::Kind;
  // Held to the end: a program or a second recovery cannot take the journal meanwhile.
  const LockedFile file(path, O_RDWR, LOCK_EX);
  if (file.busy()) return {Kind::InUse, path + ": a running program is writing it; left alone."};
  if (file.fd() < 0) return {Kind::Failed, path + ": " + SystemReason(file.error()) + "."};
  std::string bytes;
  if (!ReadAll(file.fd(), bytes)) {
    return {Kind::Failed, path + ": " + SystemReason(errno) + "."};
  }
  Contents contents = Parse(bytes);
  if (!contents.readable)
    return {Kind::Unreadable, path + ": " + contents.problem + "; left alone."};
  if (contents.complete) {
    // Its run ended well; only the removal was cut short.
    RemoveJournal(path);
    return {Kind::AlreadyComplete, path + ": its run's results were already written; removed."};
  }

  ResultSources sources = contents.sources;
  std::string folder = program_folder;
  if (folder.empty() || folder.back() != '/') folder += '/';
  sources.program_folder = folder;
  sources.events = contents.events.get();
  sources.now = LastEventWallClock(contents);
  sources.host = host;

  // A run whose end wrote some files already: those stay as they are, and each lost one is cut
  // back to where its block began (or removed when the block made it), so the file gets the run
  // once, whole.
  ResultFilesLedger ledger;
  const std::string journaled_folder = contents.sources.program_folder;
  for (const ResultFileRecord& file : contents.written) {
    std::string file_path = file.path;
    if (!journaled_folder.empty() && file_path.rfind(journaled_folder, 0) == 0) {
      file_path = folder + file_path.substr(journaled_folder.size());
    }
    std::error_code ignored;
    if (file.complete) {
      ledger.skip.push_back(file_path);
    } else if (file.existed) {
      if (fs::is_regular_file(file_path, ignored) &&
          fs::file_size(file_path, ignored) > file.start_size) {
        fs::resize_file(file_path, file.start_size, ignored);
      }
    } else if (fs::is_regular_file(file_path, ignored)) {
      fs::remove(file_path, ignored);
    }
  }
  bool written = WriteResultFiles(sources, &ledger);
  if (!WritePostRunOutputs(sources, outputs)) written = false;

  const uint16_t count = contents.events->count;
  ClearLog();
  for (const std::string& line : contents.log_lines) AddLogLine(line);
  const bool run_ended = count > 0 && contents.events->records[count].kind == 'F';
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3Lf", contents.last_event_time);
  AddLogLine("Recovered by dualtask-recover on " + FormatShortDate(now) + ", " + FormatClock(now) +
             " from the run journal \"" + path + "\": " +
             (run_ended ? "the run ended, but its results could not all be written then. "
                        : "the program ended before the run did. ") +
             std::to_string(count) + " events were kept, up to " + seconds + " s of the run.");
  if (!SaveLog(LogFilePathFor(folder, sources.user_id))) written = false;
  ClearLog();

  const std::string what = "user \"" + sources.user_id + "\", " + std::to_string(count) +
                           " events up to " + seconds + " s";
  if (!written) {
    return {Kind::Failed,
            path + ": " + what + "; not all results could be written, the journal is kept."};
  }
  MarkComplete(file.fd());
  RemoveJournal(path);
  return {Kind::Recovered, path + ": recovered " + what + "."};
}

std::string UnfinishedRunsNotice(const std::vector<std::string>& journals) {
  if (journals.empty()) return {};
  std::string text = journals.size() == 1 ? "An unfinished run was found: its journal is "
                                          : "Unfinished runs were found: their journals are ";
  for (std::size_t i = 0; i < journals.size(); ++i) {
    if (i > 0) text += ", ";
    text += "\"" + journals[i] + "\"";
  }
  text += ". Run dualtask-recover to write their result files and logs.";
  return text;
}

}  // namespace dualtask::journal
