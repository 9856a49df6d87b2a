#pragma once

// The error sound's entry points, used by the experiment window. Exceptions derive from
// std::exception and what() is the text for the operator's error box.

#include <cstdint>
#include <string>

#include "sound/direct_sound.h"
#include "sound/wave_file.h"

namespace dualtask::sound {

class TDirectSoundBuffer;
struct WaveFormat;

// Creates the process's sound device at the normal cooperative level; throws EDirectSoundError or
// ESoundWrapperError. A device made by an earlier call is destroyed first, its buffers with it.
void InitErrorSound(void* window_handle);
// Reads the WAV file into a static buffer on the device; never returns null, throws instead
// (WaveFileError for the file, EDirectSoundError for the device: DSERR_BADFORMAT for a format other
// than PCM, DSERR_UNINITIALIZED when InitErrorSound has not succeeded). The buffer belongs to the
// device. `format` receives the file's format record.
TDirectSoundBuffer* LoadErrorSound(const std::string& path, WaveFormat& format);
// A pure tone of `frequency_hz` lasting `duration_ms`, made in a static buffer on the device: the
// stand-in when the error sound's file cannot be used but the device works. Throws as
// LoadErrorSound does for the device.
TDirectSoundBuffer* LoadTone(uint32_t frequency_hz, uint32_t duration_ms);
// Rewinds and plays; does nothing for null. Never allocates, locks or touches a file.
void PlayErrorSound(TDirectSoundBuffer* buffer);

// The device made by InitErrorSound, or null.
TDirectSound* ErrorSoundDevice();
// Destroys the device and every buffer on it (pointers from LoadErrorSound become invalid). For the
// end of the program, before the sound library is unbound, and for tests.
void ReleaseErrorSound();

}  // namespace dualtask::sound
