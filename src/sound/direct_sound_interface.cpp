#include "sound/direct_sound_interface.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace dualtask {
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

TDirectSoundBuffer* LoadErrorSound(const std::string& path, WaveFormat& format) {
  uint32_t size = 0;
  std::vector<uint8_t> data;  // released on every path by its destructor
  LoadWaveFile(path, size, format, data);
  if (SoundDevice == nullptr) CheckDSResult(DSERR_UNINITIALIZED);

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

}  // namespace dualtask
