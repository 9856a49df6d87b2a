#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sound/sound_backend.h"

namespace dualtask::sound {

// Result codes of sound calls, with the device library's names.
inline constexpr HResult DS_OK = 0;
inline constexpr HResult DSERR_UNSUPPORTED = static_cast<HResult>(0x80004001u);
inline constexpr HResult DSERR_GENERIC = static_cast<HResult>(0x80004005u);
inline constexpr HResult DSERR_NOAGGREGATION = static_cast<HResult>(0x80040110u);
inline constexpr HResult DSERR_OUTOFMEMORY = static_cast<HResult>(0x8007000Eu);
inline constexpr HResult DSERR_INVALIDPARAM = static_cast<HResult>(0x80070057u);
inline constexpr HResult DSERR_ALLOCATED = static_cast<HResult>(0x8878000Au);
inline constexpr HResult DSERR_CONTROLUNAVAIL = static_cast<HResult>(0x8878001Eu);
inline constexpr HResult DSERR_INVALIDCALL = static_cast<HResult>(0x88780032u);
inline constexpr HResult DSERR_PRIOLEVELNEEDED = static_cast<HResult>(0x88780046u);
inline constexpr HResult DSERR_BADFORMAT = static_cast<HResult>(0x88780064u);
inline constexpr HResult DSERR_NODRIVER = static_cast<HResult>(0x88780078u);
inline constexpr HResult DSERR_ALREADYINITIALIZED = static_cast<HResult>(0x88780082u);
inline constexpr HResult DSERR_BUFFERLOST = static_cast<HResult>(0x88780096u);
inline constexpr HResult DSERR_OTHERAPPHASPRIO = static_cast<HResult>(0x887800A0u);
inline constexpr HResult DSERR_UNINITIALIZED = static_cast<HResult>(0x887800AAu);

// Buffer capabilities, play flags and cooperative levels.
inline constexpr uint32_t DSBCAPS_PRIMARYBUFFER = 1;
inline constexpr uint32_t DSBCAPS_STATIC = 2;
inline constexpr uint32_t DSBCAPS_CTRL3D = 16;
inline constexpr uint32_t DSBPLAY_LOOPING = 1;
inline constexpr uint32_t DSSCL_NORMAL = 1;

// A failed sound-device call. what() is the text for the operator.
class EDirectXError : public std::runtime_error {
 public:
  EDirectXError(const std::string& message, int32_t error_code)
      : std::runtime_error(message), error_code_(error_code) {}
  int32_t ErrorCode() const { return error_code_; }

 private:
  int32_t error_code_;
};

class EDirectSoundError : public EDirectXError {
 public:
  using EDirectXError::EDirectXError;
};

// No sound library is linked: "Couldn't link to DSOUND.DLL. Check your DirectSound installation."
class ESoundWrapperError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::string_view kSoundNotLinkedText =
    "Couldn't link to DSOUND.DLL. Check your DirectSound installation.";

// The description of a result code; "Unrecognized error value." for codes not in the table.
std::string_view DirectSoundErrorText(HResult code);
// "DirectSound call failed: <hex>" + CR + description: the code's 32-bit pattern in upper-case
// hexadecimal without leading zeros.
std::string DirectSoundErrorMessage(HResult code);
// Returns for 0; raises EDirectSoundError with the message above for anything else, S_FALSE (1)
// included.
void CheckDSResult(HResult code);

class TDirectSoundBuffer;

// The sound device. It owns every buffer made on it (its primary buffer included) and destroys
// them, from the first, before it releases the device.
class TDirectSound {
 public:
  // Makes the device (none: the default) and its primary buffer. Raises ESoundWrapperError when no
  // sound library is bound, EDirectSoundError when a call fails; a failure leaves nothing behind.
  TDirectSound(const SoundDeviceId* device_id, uint32_t flags);
  ~TDirectSound();
  TDirectSound(const TDirectSound&) = delete;
  TDirectSound& operator=(const TDirectSound&) = delete;

  void SetCooperativeLevel(void* window_handle, uint32_t level);

  SoundDeviceApi& Device() { return *device_; }
  const std::vector<TDirectSoundBuffer*>& Buffers() const { return buffers_; }
  TDirectSoundBuffer* PrimaryBuffer() const { return primary_; }

 private:
  friend class TDirectSoundBuffer;
  std::unique_ptr<SoundDeviceApi> device_;
  std::vector<TDirectSoundBuffer*> buffers_;
  TDirectSoundBuffer* primary_ = nullptr;
};

// A sound buffer on a device. Made with `new`: it enters its device's list, which owns it; deleting
// it earlier takes it out of the list.
class TDirectSoundBuffer {
 public:
  // Raises EDirectSoundError when the device refuses the buffer; the list is then unchanged.
  TDirectSoundBuffer(TDirectSound& device, const SoundBufferDescription& description);
  ~TDirectSoundBuffer();
  TDirectSoundBuffer(const TDirectSoundBuffer&) = delete;
  TDirectSoundBuffer& operator=(const TDirectSoundBuffer&) = delete;

  void SetCurrentPosition(uint32_t position);
  void Play(uint32_t flags);
  void Lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* first_bytes, void** second,
            uint32_t* second_bytes, uint32_t flags);
  void Unlock(void* first, uint32_t first_bytes, void* second, uint32_t second_bytes);

  TDirectSound& Device() const { return *device_; }

 private:
  std::unique_ptr<SoundBufferApi> buffer_;
  TDirectSound* device_;
};

}  // namespace dualtask::sound
