#pragma once

#include <cstddef>
#include <cstdint>

#include "sound/byte_source.h"

namespace dualtask::sound {

// A four-character code as it is stored in a RIFF file: the first character in the lowest byte.
constexpr uint32_t MakeFourCC(const char (&code)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(code[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(code[3])) << 24;
}

inline constexpr uint32_t kFourCCRiff = MakeFourCC("RIFF");
inline constexpr uint32_t kFourCCList = MakeFourCC("LIST");

// One chunk as the reader found it.
struct RiffChunk {
  uint32_t id = 0;
  // Bytes of data after the 8-byte header (for RIFF and LIST chunks the form type included),
  // without the pad byte that follows an odd-sized chunk.
  uint32_t size = 0;
  // RIFF and LIST chunks only: the form or list type.
  uint32_t form_type = 0;
  // File offset of the chunk's data (for RIFF and LIST chunks, of the form type).
  uint64_t data_offset = 0;
};

enum class DescendMode {
  kNext,       // the chunk that starts at the current position
  kFindChunk,  // the first chunk with the id given in `chunk.id`
  kFindRiff,   // the first RIFF chunk with the form type given in `chunk.form_type`
  kFindList,   // the first LIST chunk with the list type given in `chunk.form_type`
};

// Counts of what readers did, for tests and diagnostics: every reader that was opened must be
// closed exactly once, on the error paths too.
struct RiffReaderTrace {
  int opened = 0;
  int closed = 0;
};

struct RiffReaderInfo {
  uint64_t position = 0;  // the current file offset
  uint64_t size = 0;      // the file's length
};

// A chunk reader on an already open file (which it neither owns nor closes). It keeps one file
// position, like a file handle: Descend leaves it at the chunk's data (past the form type for RIFF
// and LIST chunks), Read advances it, Ascend moves it past the chunk and its pad byte.
//
// Sizes come from the file and are not trusted: every offset is computed in 64 bits, a search never
// leaves its parent or the file, and nothing is read beyond the end of the file.
class RiffReader {
 public:
  // Null when the source's length cannot be known (nothing can then be bounded).
  static std::unique_ptr<RiffReader> Open(ByteSource& source, RiffReaderTrace* trace = nullptr);
  ~RiffReader();  // closes the reader if Close was not called
  RiffReader(const RiffReader&) = delete;
  RiffReader& operator=(const RiffReader&) = delete;

  // Finds a chunk from the current position (within `parent` when given) and moves into its data;
  // false when there is none, or its header is cut off by the end of the parent or the file. The
  // position is unspecified after a failure.
  bool Descend(RiffChunk& chunk, const RiffChunk* parent, DescendMode mode);
  // Reads up to `count` bytes at the current position and advances it; fewer at the end of the
  // file.
  size_t Read(void* buffer, size_t count);
  // Moves past the chunk's data and pad byte. False when the chunk's data runs past the end of the
  // file. A missing pad byte at the very end of the file is accepted: many writers leave it out.
  bool Ascend(const RiffChunk& chunk);
  // Sets the position; false (position unchanged) beyond the end of the file.
  bool Seek(uint64_t offset);
  bool GetInfo(RiffReaderInfo& info) const;
  // Releases the reader; the file stays open. A second call does nothing.
  void Close();

 private:
  RiffReader(ByteSource& source, uint64_t size, RiffReaderTrace* trace)
      : source_(source), size_(size), trace_(trace) {}
  bool ReadHeaderAt(uint64_t offset, uint64_t limit, RiffChunk& chunk);

  ByteSource& source_;
  uint64_t size_;
  uint64_t position_ = 0;
  bool open_ = true;
  RiffReaderTrace* trace_;
};

// The end of a chunk's data and of the chunk with its pad byte, as file offsets.
inline uint64_t ChunkDataEnd(const RiffChunk& chunk) {
  return chunk.data_offset + chunk.size;
}
inline uint64_t ChunkEnd(const RiffChunk& chunk) {
  return ChunkDataEnd(chunk) + (chunk.size & 1u);
}

}  // namespace dualtask::sound
