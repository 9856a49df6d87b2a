#pragma once

#include <memory>
#include <string>

#include "sound/audio_output.h"
#include "sound/software_sound.h"

namespace dualtask::audio {

// The few audio functions of the SDL2 library, looked up at run time so that a machine without the
// library still runs the program (with the beep instead of the error sound).
class SdlAudioLibrary;

// What an SDL output asks the device for. The mixer works in signed 16-bit samples; SDL converts
// them when the device wants another sample format.
struct SdlOutputRequest {
  sound::OutputFormat format{48000, 2};
  // Take the device's own rate and channel count when it prefers others (the sound is then
  // converted once, at load, instead of by SDL on every period). Off for a fixed capture format.
  bool accept_device_format = true;
  // Frames per audio period: the delay between a play and the sound.
  uint16_t period_frames = 512;
};

// Binds the error sound's device wrapper to SDL2's audio for as long as it lives. When the library
// or one of its functions is missing, nothing is bound and InitErrorSound raises
// ESoundWrapperError. Destroying it releases the error sound's device (and so its buffers) and
// unbinds. Without a usable audio device, InitErrorSound raises DSERR_NODRIVER.
class SdlAudioBinding {
 public:
  explicit SdlAudioBinding(const std::string& library = "libSDL2-2.0.so.0",
                           SdlOutputRequest request = {});
  ~SdlAudioBinding();
  SdlAudioBinding(const SdlAudioBinding&) = delete;
  SdlAudioBinding& operator=(const SdlAudioBinding&) = delete;

  bool Linked() const { return system_ != nullptr; }

 private:
  std::unique_ptr<SdlAudioLibrary> library_;
  std::unique_ptr<sound::AudioDriver> driver_;
  std::unique_ptr<sound::SoftwareSoundSystem> system_;
};

// The program's choice at start-up: the error sound goes out through SDL2's audio (the library
// libSDL2-2.0.so.0, default device, shared). Call once at the start of main, before the experiment
// window is created. The binding lasts until the process ends; at exit it releases the device, then
// SDL's audio, then the library. Returns false when SDL could not be linked.
bool UseSdlAudio();

}  // namespace dualtask::audio
