#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace dualtask::sound {

struct WaveFormat;

// The one sample format the software mixer works in: interleaved signed 16-bit samples.
struct OutputFormat {
  uint32_t rate = 0;      // frames per second
  uint32_t channels = 0;  // samples per frame
};

// True for a PCM format the converter can read: 8-bit unsigned or 16/24/32-bit signed samples,
// 1 to 8 channels, a rate of 1 Hz to 384 kHz and a block alignment of one frame.
bool IsPlayablePcm(const WaveFormat& format);

// Frames of output that `source_frames` frames at `source_rate` become at `output.rate`.
uint64_t ConvertedFrames(uint64_t source_frames, uint32_t source_rate, const OutputFormat& output);

// Converts whole frames of `source` (in `format`, which must be playable) into `output`'s format,
// resampling linearly and mapping channels (mono is copied to every channel; other counts that do
// not match are mixed down to their mean). `out` holds exactly
// ConvertedFrames(source frames) × output.channels samples. Runs once, when a sound is loaded.
void ConvertPcm(const WaveFormat& format, std::span<const uint8_t> source,
                const OutputFormat& output, std::span<int16_t> out);

}  // namespace dualtask::sound
