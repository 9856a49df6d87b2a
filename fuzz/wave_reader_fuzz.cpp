// libFuzzer target: any bytes through the WAV reader, and every sound it accepts through the
// converter the device uses, so a hostile file can neither read nor write out of bounds.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "sound/pcm_convert.h"
#include "sound/wave_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t length) {
  dualtask::sound::MemoryByteSource source(std::span<const uint8_t>(bytes, length));
  dualtask::sound::RiffReaderTrace trace;
  uint32_t size = 0;
  dualtask::sound::WaveFormat format;
  std::vector<uint8_t> data;
  bool read = false;
  try {
    dualtask::sound::ReadWave(source, size, format, data, &trace);
    read = true;
  } catch (const dualtask::sound::WaveFileError&) {
  }
  if (trace.opened != trace.closed) __builtin_trap();
  if (!read) return 0;
  if (data.size() != size || size > length) __builtin_trap();

  if (dualtask::sound::IsPlayablePcm(format) && size >= format.block_align) {
    const dualtask::sound::OutputFormat output{48000, 2};
    const uint64_t frames =
        dualtask::sound::ConvertedFrames(size / format.block_align, format.samples_per_sec, output);
    if (frames > (uint64_t{1} << 22)) return 0;  // keep each run small; the limit is not the point
    std::vector<int16_t> out(frames * output.channels);
    dualtask::sound::ConvertPcm(format, data, output, out);
  }
  return 0;
}
