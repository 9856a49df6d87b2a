/*
 * Turns PCM of 8 to 32 bits into interleaved 16-bit samples at the output's rate and channel
 * count. ConvertedFrames tells the caller how large the output must be, and ConvertPcm then walks
 * the output frames, maps each one back to a fractional source position and blends the two source
 * frames around it. Values stay in double until the end, so channel averaging and blending share a
 * single rounding. IsPlayablePcm has to accept the format first, because the divisions and byte
 * reads rely on its limits.
 */
#include "sound/pcm_convert.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "sound/wave_file.h"

namespace dualtask::sound {
namespace {

// One source sample as a value in [-1, 1).
double SampleAt(const uint8_t* p, uint16_t bits) {
  switch (bits) {
    case 8:
      return (static_cast<int>(p[0]) - 128) / 128.0;
    case 16:
      return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8)) / 32768.0;
    case 24: {
      // The bytes fill the top of the word so that the shift back by 8 extends the sign: FF FF FF
      // becomes -1, not 16777215.
      int32_t v = static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 |
                                       static_cast<uint32_t>(p[1]) << 16 |
                                       static_cast<uint32_t>(p[2]) << 24);
      return (v >> 8) / 8388608.0;
    }
    default: {
      const uint32_t u = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
      return static_cast<int32_t>(u) / 2147483648.0;
    }
  }
}

// Full-scale input can round one step too high: the largest 24-bit sample scales to about
// 32767.9999 and rounds to 32768, which the clamp brings back to 32767.
int16_t ToInt16(double value) {
  const double scaled = std::round(value * 32768.0);
  return static_cast<int16_t>(std::clamp(scaled, -32768.0, 32767.0));
}

}  // namespace

bool IsPlayablePcm(const WaveFormat& format) {
  const uint16_t bits = format.bits_per_sample;
  return format.format_tag == kWaveFormatPcm &&
         (bits == 8 || bits == 16 || bits == 24 || bits == 32) && format.channels >= 1 &&
         format.channels <= 8 && format.samples_per_sec >= 1 && format.samples_per_sec <= 384000 &&
         format.block_align == format.channels * (bits / 8);
}

uint64_t ConvertedFrames(uint64_t source_frames, uint32_t source_rate, const OutputFormat& output) {
  // For example, 100 frames from 44100 to 48000 Hz are 108.8 frames, so 109.
  if (source_rate == output.rate) return source_frames;
  // Round up so that the last source frame is still heard.
  return (source_frames * output.rate + source_rate - 1) / source_rate;
}

void ConvertPcm(const WaveFormat& format, std::span<const uint8_t> source,
                const OutputFormat& output, std::span<int16_t> out) {
  const uint32_t in_channels = format.channels;
  const uint32_t bytes_per_sample = format.bits_per_sample / 8u;
  const size_t in_frames = source.size() / format.block_align;
  const size_t out_frames = out.size() / output.channels;
  // Without this exit, in_frames - 1 below would wrap to a huge index.
  if (in_frames == 0) {
    std::fill(out.begin(), out.end(), int16_t{0});
    return;
  }
  // One output channel's value of source frame `frame`.
  auto value = [&](size_t frame, uint32_t channel) {
    const uint8_t* p = source.data() + frame * format.block_align;
    if (in_channels == output.channels)
      return SampleAt(p + channel * bytes_per_sample, format.bits_per_sample);
    if (in_channels == 1) return SampleAt(p, format.bits_per_sample);
    double sum = 0;
    for (uint32_t c = 0; c < in_channels; ++c)
      sum += SampleAt(p + c * bytes_per_sample, format.bits_per_sample);
    return sum / in_channels;
  };
  // Source frames per output frame: from 22050 to 44100 Hz this is 0.5, so output frame 3 lies at
  // 1.5, halfway between source frames 1 and 2.
  const double step = static_cast<double>(format.samples_per_sec) / output.rate;
  for (size_t j = 0; j < out_frames; ++j) {
    const double where = j * step;
    // Near the end both indices stay on the last source frame, which holds its value instead of
    // reading past the source.
    const size_t i = std::min(static_cast<size_t>(where), in_frames - 1);
    const size_t next = std::min(i + 1, in_frames - 1);
    const double t = std::clamp(where - static_cast<double>(i), 0.0, 1.0);
    for (uint32_t c = 0; c < output.channels; ++c) {
      const double a = value(i, c);
      const double v = t == 0.0 ? a : a + (value(next, c) - a) * t;
      out[j * output.channels + c] = ToInt16(v);
    }
  }
}

}  // namespace dualtask::sound
