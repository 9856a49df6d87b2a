#pragma once

#include <memory>

#include "sound/mixer.h"
#include "sound/pcm_convert.h"
#include "sound/sound_backend.h"

namespace dualtask::sound {

// An open audio output that pulls its frames from its mixer on its own thread. A derived class's
// destructor must stop that thread before the mixer goes.
class AudioOutput {
 public:
  explicit AudioOutput(OutputFormat format) : format_(format), mixer_(format.channels) {}
  virtual ~AudioOutput() = default;
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  // The format the mixer renders in.
  const OutputFormat& Format() const { return format_; }
  Mixer& GetMixer() { return mixer_; }

  // Keep the audio thread out of the mixer between Lock and Unlock (voices are being added,
  // removed or filled). Never used on the play path.
  virtual void Lock() = 0;
  virtual void Unlock() = 0;

 protected:
  // For an output whose device settles the format only once it is open, before it starts pulling.
  void SetFormat(OutputFormat format) {
    format_ = format;
    mixer_ = Mixer(format.channels);
  }

 private:
  OutputFormat format_;
  Mixer mixer_;
};

// Opens outputs on the machine's sound device: the default device, in shared mode, pulling from
// the output's mixer at once. Returns DS_OK, or DSERR_NODRIVER when there is no usable device.
class AudioDriver {
 public:
  virtual ~AudioDriver() = default;
  virtual HResult Open(std::unique_ptr<AudioOutput>& output) = 0;
};

}  // namespace dualtask::sound
