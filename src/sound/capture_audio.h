#pragma once

#include <cstdint>
#include <vector>

#include "sound/audio_output.h"

namespace dualtask::sound {

// An audio driver without a sound card: its output has no thread, and the frames are rendered only
// when the owner asks for them, on the calling thread. Tests use it to hear exactly what would have
// been played, at a time of their choosing; a program without sound can use it as a silent device.
class CaptureAudioDriver final : public AudioDriver {
 public:
  explicit CaptureAudioDriver(OutputFormat format = {22050, 1}) : format_(format) {}
  ~CaptureAudioDriver() override;

  HResult Open(std::unique_ptr<AudioOutput>& output) override;

  // Makes the next opens fail with `result` (DS_OK: succeed again), as a machine without a sound
  // device would.
  void FailOpensWith(HResult result) { open_result_ = result; }

  // Renders `frames` frames from the open output (silence when none is open).
  std::vector<int16_t> Render(uint32_t frames);

  bool IsOpen() const { return output_ != nullptr; }
  int Opens() const { return opens_; }

 private:
  class Output;
  friend class Output;
  OutputFormat format_;
  HResult open_result_ = 0;
  Output* output_ = nullptr;
  int opens_ = 0;
};

}  // namespace dualtask::sound
