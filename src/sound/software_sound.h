#pragma once

#include "sound/audio_output.h"
#include "sound/sound_backend.h"

namespace dualtask::sound {

// Sound devices and buffers in software over an audio driver: the one implementation of the sound
// calls behind the device wrapper, whatever produces the sound.
//
// A device opens one output on the driver at creation and keeps it until it is released. Only the
// normal cooperative level is granted: the sound card stays shared with other programs. A static
// buffer takes PCM only (DSERR_BADFORMAT otherwise) and holds two copies of its sound: the bytes as
// written through Lock, and after each Unlock the same sound converted once into the output's
// format, which is what the audio thread plays. SetCurrentPosition and Play touch one atomic word.
class SoftwareSoundSystem final : public SoundSystem {
 public:
  explicit SoftwareSoundSystem(AudioDriver& driver) : driver_(driver) {}
  HResult CreateDevice(const SoundDeviceId* device_id,
                       std::unique_ptr<SoundDeviceApi>& device) override;

 private:
  AudioDriver& driver_;
};

}  // namespace dualtask::sound
