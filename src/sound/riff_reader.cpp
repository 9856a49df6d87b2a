/*
 * Walks the chunks of a RIFF file through a ByteSource, keeping one 64-bit position and the file
 * size taken at opening. Descend reads headers one after another and skips from chunk to chunk
 * until one matches, then leaves the position in its data for Read; Ascend and Seek set the
 * position outright. After Close, these calls fail or return nothing.
 */
#include "sound/riff_reader.h"

#include <algorithm>

namespace dualtask::sound {
namespace {

uint32_t LittleEndian32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool HasFormType(uint32_t id) {
  return id == kFourCCRiff || id == kFourCCList;
}

}  // namespace

std::unique_ptr<RiffReader> RiffReader::Open(ByteSource& source, RiffReaderTrace* trace) {
  const std::optional<uint64_t> size = source.Size();
  if (!size) return nullptr;
  if (trace != nullptr) ++trace->opened;
  return std::unique_ptr<RiffReader>(new RiffReader(source, *size, trace));
}

RiffReader::~RiffReader() {
  Close();
}

void RiffReader::Close() {
  if (!open_) return;
  open_ = false;
  if (trace_ != nullptr) ++trace_->closed;
}

bool RiffReader::ReadHeaderAt(uint64_t offset, uint64_t limit, RiffChunk& chunk) {
  uint8_t header[12];
  // The order matters: the unsigned subtraction is valid only once offset is known not to exceed
  // limit.
  if (offset > limit || limit - offset < 8) return false;
  if (source_.ReadAt(offset, header, 8) != 8) return false;
  chunk.id = LittleEndian32(header);
  chunk.size = LittleEndian32(header + 4);
  chunk.data_offset = offset + 8;
  chunk.form_type = 0;
  if (HasFormType(chunk.id)) {
    // The form type counts as chunk data, so a size below 4 cannot hold it, and the whole header
    // then takes 12 bytes instead of 8.
    if (chunk.size < 4 || limit - offset < 12) return false;
    if (source_.ReadAt(offset + 8, header + 8, 4) != 4) return false;
    chunk.form_type = LittleEndian32(header + 8);
  }
  return true;
}

bool RiffReader::Descend(RiffChunk& chunk, const RiffChunk* parent, DescendMode mode) {
  if (!open_) return false;
  // A parent that claims more than the file holds is searched only up to the file's end.
  const uint64_t limit = parent != nullptr ? std::min(ChunkDataEnd(*parent), size_) : size_;
  // The search keys are copied out of `chunk` before the loop, since a match overwrites it. kNext
  // accepts the first header whatever these hold.
  const uint32_t wanted_id = mode == DescendMode::kFindRiff   ? kFourCCRiff
                             : mode == DescendMode::kFindList ? kFourCCList
                                                              : chunk.id;
  const uint32_t wanted_form = chunk.form_type;
  uint64_t offset = position_;
  for (;;) {
    RiffChunk found;
    if (!ReadHeaderAt(offset, limit, found)) return false;
    const bool match = mode == DescendMode::kNext ||
                       (found.id == wanted_id &&
                        (mode == DescendMode::kFindChunk || found.form_type == wanted_form));
    if (match) {
      chunk = found;
      // A RIFF chunk at offset 0 has its data at 8, and the position becomes 12, where its first
      // subchunk starts.
      position_ = found.data_offset + (HasFormType(found.id) ? 4 : 0);
      return true;
    }
    // Sizes are 32-bit and offsets 64-bit, so this cannot wrap; a chunk that claims to run past the
    // limit ends the search at the next header read.
    offset = ChunkEnd(found);
  }
}

size_t RiffReader::Read(void* buffer, size_t count) {
  if (!open_ || position_ >= size_) return 0;
  const size_t wanted = static_cast<size_t>(std::min<uint64_t>(count, size_ - position_));
  const size_t n = source_.ReadAt(position_, buffer, wanted);
  // Advances by what the source delivered, so a short read leaves the position right after the
  // last byte received.
  position_ += n;
  return n;
}

bool RiffReader::Ascend(const RiffChunk& chunk) {
  if (!open_ || ChunkDataEnd(chunk) > size_) return false;
  // Computed from the chunk, not from the current position, so it does not matter how much of the
  // data was read. A 5-byte chunk with data at 20 ends at 26, or at 25 if the file stops there.
  position_ = std::min(ChunkEnd(chunk), size_);
  return true;
}

bool RiffReader::Seek(uint64_t offset) {
  // The end of the file itself is a valid position; a Read there returns 0.
  if (!open_ || offset > size_) return false;
  position_ = offset;
  return true;
}

bool RiffReader::GetInfo(RiffReaderInfo& info) const {
  if (!open_) return false;
  info.position = position_;
  info.size = size_;
  return true;
}

}  // namespace dualtask::sound
