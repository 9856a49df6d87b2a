#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "sound/byte_source.h"
#include "sound/riff_reader.h"

namespace dualtask::sound {

// The wave format record as a sound device takes it: 18 bytes, little-endian, in this order.
#pragma pack(push, 2)
struct WaveFormat {
  uint16_t format_tag = 0;
  uint16_t channels = 0;
  uint32_t samples_per_sec = 0;
  uint32_t avg_bytes_per_sec = 0;
  uint16_t block_align = 0;
  uint16_t bits_per_sample = 0;
  uint16_t extra_size = 0;  // bytes of format-specific data that would follow; always 0 for PCM
};
#pragma pack(pop)
static_assert(sizeof(WaveFormat) == 18);

inline constexpr uint16_t kWaveFormatPcm = 1;

// A WAV file that cannot be opened or read. what() is the text shown to the operator.
class WaveFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the WAV file at `path`: `size` is the number of sample bytes, `format` the file's format
// record and `data` exactly the bytes of its "data" chunk. Throws WaveFileError with
// "Cannot open file <path>" or one of the reader's texts (see ReadWave). `trace`, when given,
// counts the RIFF readers opened and closed.
void LoadWaveFile(const std::string& path, uint32_t& size, WaveFormat& format,
                  std::vector<uint8_t>& data, sound::RiffReaderTrace* trace = nullptr);

// The same on an already open file. The texts, in the order of the checks:
//   "Couldn't open wave file "             the file's length cannot be known
//   "Invalid multimedia file!"             no chunk header at the start
//   "Not a wave file!"                     the first chunk is not RIFF with form type WAVE
//   "Couldn't find 'fmt' chunk!"
//   "Abnormal 'fmt' size!"                 smaller than 16 bytes
//   "Error reading 'fmt' chunk!"           fewer than 16 bytes in the file
//   "Error reading 'waveformatex' length!" a format other than PCM without its 2-byte extra size
//   "Error ascending from 'fmt' chunk!"    the chunk runs past the end of the file
//   "Error seeking data!"
//   "Couldn't find 'data' chunk!"
//   "Error getting info!"
//   "Abnormal 'data' size!"                the chunk runs past the end of the RIFF chunk or file
//   "Error reading 'data' chunk!"          the samples could not be read
void ReadWave(sound::ByteSource& file, uint32_t& size, WaveFormat& format,
              std::vector<uint8_t>& data, sound::RiffReaderTrace* trace = nullptr);

}  // namespace dualtask::sound
