#include "sound/wave_file.h"

#include <algorithm>

namespace dualtask::sound {
namespace {

using sound::DescendMode;
using sound::MakeFourCC;
using sound::RiffChunk;
using sound::RiffReader;

uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

[[noreturn]] void Fail(const char* text) {
  throw WaveFileError(text);
}

// Where the samples are, once the chunks have been walked.
struct SampleSpan {
  uint64_t offset = 0;
  uint32_t size = 0;
};

// The chunk walk. The reader is closed by the caller, exactly once, whether this returns or throws.
SampleSpan ParseChunks(RiffReader& riff, WaveFormat& format) {
  RiffChunk riff_chunk;
  if (!riff.Descend(riff_chunk, nullptr, DescendMode::kNext)) Fail("Invalid multimedia file!");
  if (riff_chunk.id != sound::kFourCCRiff || riff_chunk.form_type != MakeFourCC("WAVE")) {
    Fail("Not a wave file!");
  }

  RiffChunk fmt_chunk;
  fmt_chunk.id = MakeFourCC("fmt ");
  if (!riff.Descend(fmt_chunk, &riff_chunk, DescendMode::kFindChunk)) {
    Fail("Couldn't find 'fmt' chunk!");
  }
  if (fmt_chunk.size < 16) Fail("Abnormal 'fmt' size!");
  uint8_t bytes[16];
  if (riff.Read(bytes, 16) != 16) Fail("Error reading 'fmt' chunk!");
  format.format_tag = Le16(bytes);
  format.channels = Le16(bytes + 2);
  format.samples_per_sec = Le32(bytes + 4);
  format.avg_bytes_per_sec = Le32(bytes + 8);
  format.block_align = Le16(bytes + 12);
  format.bits_per_sample = Le16(bytes + 14);
  if (format.format_tag == kWaveFormatPcm) {
    format.extra_size = 0;
  } else {
    // The extra size is taken only from inside the "fmt " chunk: a 16-byte chunk of another format
    // must not borrow two bytes of the next chunk's header.
    const size_t available = fmt_chunk.size >= 18 ? 2 : 0;
    if (available < 2 || riff.Read(bytes, 2) != 2) Fail("Error reading 'waveformatex' length!");
    format.extra_size = Le16(bytes);
  }
  if (!riff.Ascend(fmt_chunk)) Fail("Error ascending from 'fmt' chunk!");

  if (!riff.Seek(riff_chunk.data_offset + 4)) Fail("Error seeking data!");
  RiffChunk data_chunk;
  data_chunk.id = MakeFourCC("data");
  if (!riff.Descend(data_chunk, &riff_chunk, DescendMode::kFindChunk)) {
    Fail("Couldn't find 'data' chunk!");
  }
  sound::RiffReaderInfo info;
  if (!riff.GetInfo(info)) Fail("Error getting info!");
  // The samples must lie inside both the RIFF chunk and the file: never hand out bytes that are
  // not there.
  if (sound::ChunkDataEnd(data_chunk) > std::min(sound::ChunkDataEnd(riff_chunk), info.size)) {
    Fail("Abnormal 'data' size!");
  }
  return SampleSpan{info.position, data_chunk.size};
}

}  // namespace

void ReadWave(sound::ByteSource& file, uint32_t& size, WaveFormat& format,
              std::vector<uint8_t>& data, sound::RiffReaderTrace* trace) {
  format = WaveFormat{};
  SampleSpan samples;
  {
    std::unique_ptr<RiffReader> riff = RiffReader::Open(file, trace);
    if (riff == nullptr) Fail("Couldn't open wave file ");
    // On a throw the reader's destructor closes it; on success Close does, and the destructor then
    // does nothing. Either way it is closed once.
    samples = ParseChunks(*riff, format);
    riff->Close();
  }
  std::vector<uint8_t> bytes(samples.size);
  if (file.ReadAt(samples.offset, bytes.data(), bytes.size()) != bytes.size()) {
    Fail("Error reading 'data' chunk!");
  }
  size = samples.size;
  data = std::move(bytes);
}

void LoadWaveFile(const std::string& path, uint32_t& size, WaveFormat& format,
                  std::vector<uint8_t>& data, sound::RiffReaderTrace* trace) {
  std::unique_ptr<sound::FileByteSource> file = sound::FileByteSource::Open(path);
  if (file == nullptr) throw WaveFileError("Cannot open file " + path);
  ReadWave(*file, size, format, data, trace);
}

}  // namespace dualtask::sound
