#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "recording/result_files.h"

namespace dualtask {

ResultFile::ResultFile()
    : buffer_(std::make_unique_for_overwrite<char[]>(kFlushThreshold + kLineRoom + 2)) {}

ResultFile::~ResultFile() {
  if (file_ != nullptr) std::fclose(file_);
}

bool ResultFile::Open(const std::string& path) {
  if (file_ != nullptr) Close();
  path_ = path;
  size_ = 0;
  ok_ = true;
  std::error_code error;
  appended_ = std::filesystem::exists(path, error);
  file_ = std::fopen(path.c_str(), appended_ ? "ab" : "wb");
  if (file_ == nullptr) return false;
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
    if (file_ == nullptr || std::fwrite(buffer_.get(), 1, size_, file_) != size_ ||
        std::fflush(file_) != 0) {
      ok_ = false;
    }
  }
  size_ = 0;
  return ok_;
}

bool ResultFile::Close() {
  if (file_ == nullptr) return ok_;
  Flush();
  if (std::fclose(file_) != 0) ok_ = false;
  file_ = nullptr;
  return ok_;
}

bool OpenResultFile(ResultFile& file, const std::string& path, Host* host) {
  if (!file.Open(path)) {
    if (host != nullptr) {
      host->ShowMessage("I/O error opening text file \"" + path + "\".", kResultFilesCaption,
                        MessageKind::Error, MessageButtons::Ok);
    }
    return false;
  }
  // The empty line separates this run's block from the previous one.
  if (file.appended()) file.EndLine(file.LineStart());
  return true;
}

}  // namespace dualtask
