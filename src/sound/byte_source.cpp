#include "sound/byte_source.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

namespace dualtask::sound {

size_t MemoryByteSource::ReadAt(uint64_t offset, void* buffer, size_t count) {
  // An empty read may come with a null buffer (an empty chunk's storage): touch nothing.
  if (count == 0 || offset >= bytes_.size()) return 0;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(count, bytes_.size() - offset));
  std::memcpy(buffer, bytes_.data() + offset, n);
  return n;
}

std::unique_ptr<FileByteSource> FileByteSource::Open(const std::string& path) {
  // A folder opens "successfully" for reading on Linux and only fails on the first read; refuse it
  // here so that it is reported as the file that cannot be opened.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return nullptr;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return nullptr;
  std::optional<uint64_t> size;
  if (std::fseek(file, 0, SEEK_END) == 0) {
    const long end = std::ftell(file);
    if (end >= 0) size = static_cast<uint64_t>(end);
  }
  return std::unique_ptr<FileByteSource>(new FileByteSource(file, size));
}

FileByteSource::~FileByteSource() {
  std::fclose(file_);
}

size_t FileByteSource::ReadAt(uint64_t offset, void* buffer, size_t count) {
  if (count == 0) return 0;
  if (offset > static_cast<uint64_t>(std::numeric_limits<long>::max())) return 0;
  if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) return 0;
  return std::fread(buffer, 1, count, file_);
}

}  // namespace dualtask::sound
