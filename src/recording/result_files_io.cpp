#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "recording/result_files.h"

namespace dualtask {
namespace {

// Buffers are passed on when they pass this size; a table line is well below 4 KiB.
constexpr std::size_t kFlushThreshold = 60 * 1024;
constexpr std::size_t kBufferCapacity = 64 * 1024;

}  // namespace

ResultFile::ResultFile() {
  buffer_.reserve(kBufferCapacity);
}

ResultFile::~ResultFile() {
  if (file_ != nullptr) std::fclose(file_);
}

bool ResultFile::Open(const std::string& path) {
  if (file_ != nullptr) Close();
  path_ = path;
  buffer_.clear();
  ok_ = true;
  std::error_code error;
  appended_ = std::filesystem::exists(path, error);
  file_ = std::fopen(path.c_str(), appended_ ? "ab" : "wb");
  if (file_ == nullptr) return false;
  // This object does the buffering; a second buffer in stdio would only copy the bytes again.
  std::setvbuf(file_, nullptr, _IONBF, 0);
  return true;
}

void ResultFile::EndLine() {
  buffer_ += "\r\n";
  if (buffer_.size() >= kFlushThreshold) Flush();
}

bool ResultFile::WriteLine(std::string_view line) {
  buffer_ += line;
  EndLine();
  return ok_;
}

bool ResultFile::Flush() {
  if (ok_ && !buffer_.empty()) {
    if (file_ == nullptr ||
        std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size() ||
        std::fflush(file_) != 0) {
      ok_ = false;
    }
  }
  buffer_.clear();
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
  if (file.appended()) file.EndLine();
  return true;
}

}  // namespace dualtask
