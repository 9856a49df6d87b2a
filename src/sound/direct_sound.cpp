/*
 * Wraps a sound backend in device and buffer objects whose calls throw instead of returning result
 * codes. A TDirectSound takes its device from the SoundSystem bound at that moment, so binding
 * must come first, and makes its primary buffer at once. Buffers enter their device's list when
 * built and leave it when destroyed, which lets the device delete those that remain.
 */
#include "sound/direct_sound.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace dualtask::sound {
namespace {

// Not owned: only the pointer is kept, so the system must stay alive while bound.
std::atomic<SoundSystem*> bound_system{nullptr};

struct ErrorEntry {
  HResult code;
  std::string_view text;
};

constexpr ErrorEntry kErrorTable[] = {
    {DSERR_UNSUPPORTED, "The function called is not supported at this time"},
    {DSERR_GENERIC, "An undetermined error occurred inside the DSound subsystem"},
    {DSERR_NOAGGREGATION, "This object does not support aggregation"},
    {DSERR_OUTOFMEMORY,
     "The DSound subsystem couldn't allocate sufficient memory to complete the caller's request."},
    {DSERR_INVALIDPARAM, "An invalid parameter was passed to the returning function."},
    {DSERR_ALLOCATED,
     "The call failed because resources (such as a priority level) were already being used by "
     "another caller."},
    {DSERR_CONTROLUNAVAIL, "The control (vol,pan,etc.) requested by the caller is not available."},
    {DSERR_INVALIDCALL, "This call is not valid for the current state of this object"},
    {DSERR_PRIOLEVELNEEDED,
     "The caller does not have the priority level required for the function to succeed."},
    {DSERR_BADFORMAT, "The specified WAVE format is not supported"},
    {DSERR_NODRIVER, "No sound driver is available for use"},
    {DSERR_ALREADYINITIALIZED, "This object is already initialized"},
    {DSERR_BUFFERLOST, "The buffer memory has been lost, and must be Restored."},
    {DSERR_OTHERAPPHASPRIO,
     "Another app has a higher priority level, preventing this call from succeeding."},
    {DSERR_UNINITIALIZED,
     "The Initialize() member on the Direct Sound Object has not been called or called "
     "successfully before calls to other members."},
};

}  // namespace

// Null unbinds: later TDirectSound constructors throw, while existing devices keep the device_
// they hold.
void BindSoundSystem(SoundSystem* system) {
  bound_system.store(system);
}
SoundSystem* BoundSoundSystem() {
  return bound_system.load();
}

// The view points at string literals, so it stays valid after the call.
std::string_view DirectSoundErrorText(HResult code) {
  for (const ErrorEntry& entry : kErrorTable) {
    if (entry.code == code) return entry.text;
  }
  return "Unrecognized error value.";
}

std::string DirectSoundErrorMessage(HResult code) {
  // Eight hex digits for 32 bits and the closing zero. Nothing is padded: 0x1F prints as "1F".
  char hex[9];
  std::snprintf(hex, sizeof hex, "%X", static_cast<uint32_t>(code));
  std::string message = "DirectSound call failed: ";
  message += hex;
  message += '\r';
  message += DirectSoundErrorText(code);
  return message;
}

void CheckDSResult(HResult code) {
  // Anything but DS_OK throws, even a nonzero code that does not mean failure.
  if (code == DS_OK) return;
  throw EDirectSoundError(DirectSoundErrorMessage(code), code);
}

TDirectSound::TDirectSound(const SoundDeviceId* device_id, uint32_t flags) {
  // Read once, so that the null check and the call see the same pointer even if another thread
  // rebinds.
  SoundSystem* system = BoundSoundSystem();
  if (system == nullptr) throw ESoundWrapperError(std::string(kSoundNotLinkedText));
  CheckDSResult(system->CreateDevice(device_id, device_));
  SoundBufferDescription primary;
  primary.flags = flags | DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
  // A failure here unwinds device_ (released) and leaves the list empty: the buffer enters it only
  // once it has been made.
  primary_ = new TDirectSoundBuffer(*this, primary);
}

// Buffers still listed are deleted here, so they must come from new and must not be used
// afterwards.
TDirectSound::~TDirectSound() {
  // Each buffer takes itself out of the list as it goes.
  while (!buffers_.empty()) delete buffers_.front();
  primary_ = nullptr;
}

void TDirectSound::SetCooperativeLevel(void* window_handle, uint32_t level) {
  CheckDSResult(device_->SetCooperativeLevel(window_handle, level));
}

TDirectSoundBuffer::TDirectSoundBuffer(TDirectSound& device,
                                       const SoundBufferDescription& description)
    : device_(&device) {
  // Must precede the listing: a constructor that throws runs no destructor, so a pointer already
  // listed would dangle.
  CheckDSResult(device.device_->CreateSoundBuffer(description, buffer_));
  std::vector<TDirectSoundBuffer*>& list = device.buffers_;
  if (std::find(list.begin(), list.end(), this) == list.end()) list.push_back(this);
}

TDirectSoundBuffer::~TDirectSoundBuffer() {
  // The device must still be alive here, since its list is edited next.
  buffer_.reset();
  std::vector<TDirectSoundBuffer*>& list = device_->buffers_;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  // Keeps the device from holding a dangling pointer when the primary buffer is deleted before it.
  if (device_->primary_ == this) device_->primary_ = nullptr;
}

void TDirectSoundBuffer::SetCurrentPosition(uint32_t position) {
  CheckDSResult(buffer_->SetCurrentPosition(position));
}

void TDirectSoundBuffer::Play(uint32_t flags) {
  CheckDSResult(buffer_->Play(0, 0, flags));
}

// By DirectSound's convention a range past the end wraps into the second region: 300 bytes at 900
// of 1000 give 100 and 200.
void TDirectSoundBuffer::Lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* first_bytes,
                              void** second, uint32_t* second_bytes, uint32_t flags) {
  CheckDSResult(buffer_->Lock(offset, bytes, first, first_bytes, second, second_bytes, flags));
}

void TDirectSoundBuffer::Unlock(void* first, uint32_t first_bytes, void* second,
                                uint32_t second_bytes) {
  CheckDSResult(buffer_->Unlock(first, first_bytes, second, second_bytes));
}

}  // namespace dualtask::sound
