#pragma once

// The error sound's entry points. The sound module's owner implements them (and the wrapper and
// WAV reader behind them) and may add declarations, but keeps these signatures.

#include <string>

namespace dualtask {

class TDirectSoundBuffer;
struct WaveFormat;

// Creates the process's sound device at the normal cooperative level; throws EDirectSoundError or
// ESoundWrapperError.
void InitErrorSound(void* window_handle);
// Reads the WAV file into a static buffer on the device; never returns null, throws instead.
TDirectSoundBuffer* LoadErrorSound(const std::string& path, WaveFormat& format);
// Rewinds and plays; does nothing for null.
void PlayErrorSound(TDirectSoundBuffer* buffer);

}  // namespace dualtask
