#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace dualtask::sound {

// An open file as the RIFF reader sees it: random-access reads within a known length.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The length in bytes, or none when it cannot be known (a pipe, for example).
  virtual std::optional<uint64_t> Size() const = 0;
  // Reads up to `count` bytes at `offset`; fewer only at the end or on an I/O error.
  virtual size_t ReadAt(uint64_t offset, void* buffer, size_t count) = 0;
};

// Bytes already in memory; the fuzzer and the tests read from these.
class MemoryByteSource final : public ByteSource {
 public:
  explicit MemoryByteSource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  std::optional<uint64_t> Size() const override { return bytes_.size(); }
  size_t ReadAt(uint64_t offset, void* buffer, size_t count) override;

 private:
  std::span<const uint8_t> bytes_;
};

// A file opened for reading, closed when this is destroyed.
class FileByteSource final : public ByteSource {
 public:
  // None when the file cannot be opened for reading (missing, no permission, a folder).
  static std::unique_ptr<FileByteSource> Open(const std::string& path);
  ~FileByteSource() override;
  FileByteSource(const FileByteSource&) = delete;
  FileByteSource& operator=(const FileByteSource&) = delete;

  std::optional<uint64_t> Size() const override { return size_; }
  size_t ReadAt(uint64_t offset, void* buffer, size_t count) override;

 private:
  FileByteSource(std::FILE* file, std::optional<uint64_t> size) : file_(file), size_(size) {}
  std::FILE* file_;
  std::optional<uint64_t> size_;
};

}  // namespace dualtask::sound
