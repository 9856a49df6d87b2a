#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "recording/checksum.h"
#include "recording/disk_sync.h"
#include "recording/result_files.h"

namespace dualtask {

std::string SystemReason(int error_code) {
  return std::generic_category().message(error_code);
}

bool SyncFolder(const std::string& folder) {
  if (!DiskSyncsOn()) return true;
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  const int code = errno;
  ::close(fd);
  errno = code;
  return ok;
}

ResultFile::ResultFile()
    : buffer_(std::make_unique_for_overwrite<char[]>(kFlushThreshold + kLineRoom + 2)) {}

ResultFile::~ResultFile() {
  if (file_ != nullptr) std::fclose(file_);
}

void ResultFile::Fail(int code) {
  if (ok_) error_ = code != 0 ? code : EIO;
  ok_ = false;
}

bool ResultFile::Open(const std::string& path) {
  if (file_ != nullptr) Close();
  path_ = path;
  size_ = 0;
  ok_ = true;
  error_ = 0;
  bytes_written_ = 0;
  crc_ = 0;
  std::error_code error;
  appended_ = std::filesystem::exists(path, error);
  start_size_ = appended_ ? std::filesystem::file_size(path, error) : 0;
  if (error) start_size_ = 0;
  errno = 0;
  file_ = std::fopen(path.c_str(), appended_ ? "ab" : "wb");
  if (file_ == nullptr) {
    Fail(errno);
    return false;
  }
  // This object does the buffering; a second buffer in stdio would only copy the bytes again.
  std::setvbuf(file_, nullptr, _IONBF, 0);
  return true;
}

bool ResultFile::WriteLine(std::string_view line) {
  // A line longer than the room goes in pieces, each followed by a flush when the buffer is full.
  while (!line.empty()) {
    const std::size_t piece = std::min(line.size(), kLineRoom);
    std::memcpy(LineStart(), line.data(), piece);
    size_ += piece;
    line.remove_prefix(piece);
    if (size_ >= kFlushThreshold) Flush();
  }
  EndLine(LineStart());
  return ok_;
}

bool ResultFile::Flush() {
  if (ok_ && size_ > 0) {
    errno = 0;
    if (file_ == nullptr) {
      Fail(EBADF);
    } else if (std::fwrite(buffer_.get(), 1, size_, file_) != size_ || std::fflush(file_) != 0) {
      Fail(errno);
    } else {
      // What a journal records of the block, so that a recovery can tell it on the disk.
      crc_ = Crc32(buffer_.get(), size_, crc_);
      bytes_written_ += size_;
    }
  }
  size_ = 0;
  return ok_;
}

bool ResultFile::Close(FolderSyncs* folders) {
  if (file_ == nullptr) return ok_;
  Flush();
  // The file counts as written only once the disk has it: a script reads the results as soon as
  // the program has ended, and a power cut after that must not take them back.
  if (ok_ && DiskSyncsOn() && ::fdatasync(::fileno(file_)) != 0) Fail(errno);
  errno = 0;
  if (std::fclose(file_) != 0) Fail(errno);
  file_ = nullptr;
  if (ok_ && !appended_) {
    if (folders != nullptr) {
      folders->Add(path_);
    } else if (!SyncFolder(std::filesystem::path(path_).parent_path().string())) {
      Fail(errno);
    }
  }
  return ok_;
}

bool SyncResultFolders(FolderSyncs& folders, Host* host, ResultFilesLedger* ledger) {
  const std::vector<FolderSyncs::Failure> failures = folders.SyncAll();
  for (const FolderSyncs::Failure& failure : failures) {
    if (host != nullptr) {
      host->ShowMessage("I/O error writing text file \"" + failure.file_path +
                            "\": " + SystemReason(failure.error) + ".",
                        kResultFilesCaption, MessageKind::Error, MessageButtons::Ok);
    }
    if (ledger == nullptr) continue;
    for (ResultFileRecord& record : ledger->files) {
      if (record.path == failure.file_path) record.complete = false;
    }
  }
  if (ledger != nullptr && ledger->on_complete) {
    for (const ResultFileRecord& record : ledger->files) {
      if (record.complete) ledger->on_complete(record);
    }
  }
  return failures.empty();
}

bool OpenResultFile(ResultFile& file, const std::string& path, Host* host) {
  if (!file.Open(path)) {
    if (host != nullptr) {
      host->ShowMessage(
          "I/O error opening text file \"" + path + "\": " + SystemReason(file.error()) + ".",
          kResultFilesCaption, MessageKind::Error, MessageButtons::Ok);
    }
    return false;
  }
  // The empty line separates this run's block from the previous one.
  if (file.appended()) file.EndLine(file.LineStart());
  return true;
}

}  // namespace dualtask
