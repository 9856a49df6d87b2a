#include "sound/direct_sound_interface.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

namespace dualtask::sound {
namespace {

// Made once while the experiment window is created and kept to the end; only the main thread
// touches it. Deliberately not a static object with a destructor: at exit it must go before the
// sound library does, which only the library's binding can arrange (ReleaseErrorSound).
TDirectSound* SoundDevice = nullptr;

}  // namespace

void InitErrorSound(void* window_handle) {
  ReleaseErrorSound();
  auto device = std::make_unique<TDirectSound>(nullptr, 0);
  device->SetCooperativeLevel(window_handle, DSSCL_NORMAL);
  SoundDevice = device.release();
}

namespace {
// A static buffer on the device holding `size` bytes of `data` in `format`.
TDirectSoundBuffer* MakeFilledBuffer(const WaveFormat& format, const std::vector<uint8_t>& data,
                                     uint32_t size);
}  // namespace

TDirectSoundBuffer* LoadErrorSound(const std::string& path, WaveFormat& format) {
  uint32_t size = 0;
  std::vector<uint8_t> data;  // released on every path by its destructor
  LoadWaveFile(path, size, format, data);
  if (SoundDevice == nullptr) CheckDSResult(DSERR_UNINITIALIZED);
  return MakeFilledBuffer(format, data, size);
}

TDirectSoundBuffer* LoadTone(uint32_t frequency_hz, uint32_t duration_ms) {
  if (SoundDevice == nullptr) CheckDSResult(DSERR_UNINITIALIZED);
  constexpr uint32_t kRate = 48000;
  WaveFormat format;
  format.format_tag = kWaveFormatPcm;
  format.channels = 1;
  format.samples_per_sec = kRate;
  format.bits_per_sample = 16;
  format.block_align = 2;
  format.avg_bytes_per_sec = kRate * 2;
  const uint32_t frames = std::max<uint32_t>(1, kRate / 1000 * duration_ms);
  std::vector<uint8_t> data(frames * 2);
  // A sine at half of full scale; the last millisecond fades out so the tone ends without a click.
  const double step = 2 * std::numbers::pi * frequency_hz / kRate;
  const uint32_t fade = std::min<uint32_t>(frames, kRate / 1000);
  for (uint32_t i = 0; i < frames; ++i) {
    const uint32_t left = frames - i;
    const double gain = left < fade ? static_cast<double>(left) / fade : 1.0;
    const auto sample = static_cast<int16_t>(std::lround(16383 * gain * std::sin(step * i)));
    data[2 * i] = static_cast<uint8_t>(sample & 0xFF);
    data[2 * i + 1] = static_cast<uint8_t>((sample >> 8) & 0xFF);
  }
  return MakeFilledBuffer(format, data, frames * 2);
}

namespace {

TDirectSoundBuffer* MakeFilledBuffer(const WaveFormat& format, const std::vector<uint8_t>& data,
                                     uint32_t size) {
  SoundBufferDescription description;
  description.flags = DSBCAPS_STATIC;
  description.buffer_bytes = size;
  description.format = &format;
  // The device owns the buffer once it is made; until it is filled, a failure destroys it here.
  std::unique_ptr<TDirectSoundBuffer> buffer =
      std::make_unique<TDirectSoundBuffer>(*SoundDevice, description);

  void* first = nullptr;
  void* second = nullptr;
  uint32_t first_bytes = 0;
  uint32_t second_bytes = 0;
  buffer->Lock(0, size, &first, &first_bytes, &second, &second_bytes, 0);
  // Copy into both parts of the region, never more than each holds.
  const uint32_t head = std::min(first_bytes, size);
  std::memcpy(first, data.data(), head);
  const uint32_t tail = std::min(second_bytes, size - head);
  if (tail > 0) std::memcpy(second, data.data() + head, tail);
  buffer->Unlock(first, head, second, tail);
  return buffer.release();
}

}  // namespace

void PlayErrorSound(TDirectSoundBuffer* buffer) {
  if (buffer == nullptr) return;
  buffer->SetCurrentPosition(0);
  buffer->Play(0);
}

TDirectSound* ErrorSoundDevice() {
  return SoundDevice;
}

void ReleaseErrorSound() {
  delete SoundDevice;
  SoundDevice = nullptr;
}

}  // namespace dualtask::sound
