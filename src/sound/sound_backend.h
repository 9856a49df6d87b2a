#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace dualtask::sound {

struct WaveFormat;

// A sound call's result: 0 for success, otherwise one of the DSERR_ codes in direct_sound.h (any
// other non-zero value counts as a failure too).
using HResult = int32_t;

// A sound device's identifier; none (nullptr) means the default device.
struct SoundDeviceId {
  std::array<uint8_t, 16> bytes{};
};

// A buffer's description as the device wrapper hands it to the device. `size` is 20, the length of
// the record in the form the error sound's callers know; it is checked, not used for anything.
struct SoundBufferDescription {
  uint32_t size = 20;
  uint32_t flags = 0;
  uint32_t buffer_bytes = 0;
  uint32_t reserved = 0;
  const WaveFormat* format = nullptr;
};

// What the device wrapper needs of a sound buffer. Release is the destructor.
class SoundBufferApi {
 public:
  virtual ~SoundBufferApi() = default;
  // The writable region for `bytes` bytes from `offset`: the first part, and the part that wraps
  // round to the buffer's start (null and 0 when there is none).
  virtual HResult Lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* first_bytes,
                       void** second, uint32_t* second_bytes, uint32_t flags) = 0;
  virtual HResult Unlock(void* first, uint32_t first_bytes, void* second,
                         uint32_t second_bytes) = 0;
  // The next byte to play. Called on the play path: no allocation, no lock, no file access.
  virtual HResult SetCurrentPosition(uint32_t position) = 0;
  // Starts playing from the current position; DSBPLAY_LOOPING in `flags` repeats. Same rules.
  virtual HResult Play(uint32_t reserved, uint32_t priority, uint32_t flags) = 0;
};

// What the device wrapper needs of a sound device. Release is the destructor; every buffer made on
// it is destroyed before it.
class SoundDeviceApi {
 public:
  virtual ~SoundDeviceApi() = default;
  virtual HResult SetCooperativeLevel(void* window_handle, uint32_t level) = 0;
  virtual HResult CreateSoundBuffer(const SoundBufferDescription& description,
                                    std::unique_ptr<SoundBufferApi>& buffer) = 0;
};

// The sound library's entry point: makes a device.
class SoundSystem {
 public:
  virtual ~SoundSystem() = default;
  virtual HResult CreateDevice(const SoundDeviceId* device_id,
                               std::unique_ptr<SoundDeviceApi>& device) = 0;
};

// The process's link to a sound library, set once at start-up by the program (see
// platform/audio/sdl_audio.h) or by a test. With none, making a device raises ESoundWrapperError.
// The system must outlive every device made from it.
void BindSoundSystem(SoundSystem* system);
SoundSystem* BoundSoundSystem();

}  // namespace dualtask::sound
