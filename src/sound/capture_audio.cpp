/*
 * Lends out one output at a time and renders its mixer only when Render is called, on the caller's
 * thread. Driver and output point at each other, and whichever is destroyed first clears the
 * other's pointer.
 */
#include "sound/capture_audio.h"

#include "sound/direct_sound.h"

namespace dualtask::sound {

class CaptureAudioDriver::Output final : public AudioOutput {
 public:
  Output(CaptureAudioDriver& driver) : AudioOutput(driver.format_), driver_(&driver) {}
  ~Output() override {
    if (driver_ != nullptr) driver_->output_ = nullptr;
  }
  void Lock() override {}
  void Unlock() override {}
  void Detach() { driver_ = nullptr; }

 private:
  CaptureAudioDriver* driver_;
};

CaptureAudioDriver::~CaptureAudioDriver() {
  if (output_ != nullptr) output_->Detach();
}

HResult CaptureAudioDriver::Open(std::unique_ptr<AudioOutput>& output) {
  if (open_result_ != DS_OK) return open_result_;
  if (output_ != nullptr) return DSERR_ALLOCATED;
  auto made = std::make_unique<Output>(*this);
  // Taken before the move below, which leaves made null; the driver only observes the output, the
  // caller owns it.
  output_ = made.get();
  ++opens_;
  output = std::move(made);
  return DS_OK;
}

std::vector<int16_t> CaptureAudioDriver::Render(uint32_t frames) {
  std::vector<int16_t> out(static_cast<size_t>(frames) * format_.channels);
  if (output_ != nullptr) output_->GetMixer().Render(out.data(), frames);
  return out;
}

}  // namespace dualtask::sound
