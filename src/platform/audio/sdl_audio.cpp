#include "platform/audio/sdl_audio.h"

#include <SDL.h>
#include <dlfcn.h>

#include "sound/direct_sound.h"
#include "sound/direct_sound_interface.h"

namespace dualtask::audio {

class SdlAudioLibrary {
 public:
  explicit SdlAudioLibrary(const std::string& name) {
    handle_ = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) return;
    const bool found = Find(InitSubSystem, "SDL_InitSubSystem") &&
                       Find(QuitSubSystem, "SDL_QuitSubSystem") &&
                       Find(OpenAudioDevice, "SDL_OpenAudioDevice") &&
                       Find(CloseAudioDevice, "SDL_CloseAudioDevice") &&
                       Find(PauseAudioDevice, "SDL_PauseAudioDevice") &&
                       Find(LockAudioDevice, "SDL_LockAudioDevice") &&
                       Find(UnlockAudioDevice, "SDL_UnlockAudioDevice");
    if (!found) {
      dlclose(handle_);
      handle_ = nullptr;
    }
  }
  ~SdlAudioLibrary() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  SdlAudioLibrary(const SdlAudioLibrary&) = delete;
  SdlAudioLibrary& operator=(const SdlAudioLibrary&) = delete;

  bool Loaded() const { return handle_ != nullptr; }

  decltype(&SDL_InitSubSystem) InitSubSystem = nullptr;
  decltype(&SDL_QuitSubSystem) QuitSubSystem = nullptr;
  decltype(&SDL_OpenAudioDevice) OpenAudioDevice = nullptr;
  decltype(&SDL_CloseAudioDevice) CloseAudioDevice = nullptr;
  decltype(&SDL_PauseAudioDevice) PauseAudioDevice = nullptr;
  decltype(&SDL_LockAudioDevice) LockAudioDevice = nullptr;
  decltype(&SDL_UnlockAudioDevice) UnlockAudioDevice = nullptr;

 private:
  template <typename Function>
  bool Find(Function& function, const char* name) {
    function = reinterpret_cast<Function>(dlsym(handle_, name));
    return function != nullptr;
  }
  void* handle_ = nullptr;
};

namespace {

// One open SDL audio device. SDL's thread calls Fill once per period while the device is not
// paused; that is the only place the mixer runs outside Lock/Unlock.
class SdlOutput final : public sound::AudioOutput {
 public:
  SdlOutput(SdlAudioLibrary& sdl, sound::OutputFormat requested)
      : sound::AudioOutput(requested), sdl_(sdl) {}
  ~SdlOutput() override {
    // Closing waits for the audio thread, so the mixer is not in use afterwards.
    if (device_ != 0) sdl_.CloseAudioDevice(device_);
    sdl_.QuitSubSystem(SDL_INIT_AUDIO);
  }
  void Lock() override { sdl_.LockAudioDevice(device_); }
  void Unlock() override { sdl_.UnlockAudioDevice(device_); }

  // Opens the default device paused, takes the format SDL grants, then starts pulling. False when
  // no device can be opened.
  bool Open(const SdlOutputRequest& request) {
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(request.format.rate);
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(request.format.channels);
    want.samples = request.period_frames;
    want.callback = &SdlOutput::Fill;
    want.userdata = this;
    const int changes = request.accept_device_format
                            ? SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE
                            : 0;
    SDL_AudioSpec have{};
    // A null name is the default device; SDL opens it shared with other programs.
    device_ = sdl_.OpenAudioDevice(nullptr, 0, &want, &have, changes);
    if (device_ == 0) return false;
    // The device starts paused, and SDL does not call Fill while it is paused.
    SetFormat(sound::OutputFormat{static_cast<uint32_t>(have.freq), have.channels});
    sdl_.PauseAudioDevice(device_, 0);
    return true;
  }

 private:
  static void SDLCALL Fill(void* self, Uint8* stream, int length) {
    auto* output = static_cast<SdlOutput*>(self);
    const uint32_t frame_bytes = output->Format().channels * sizeof(int16_t);
    output->GetMixer().Render(reinterpret_cast<int16_t*>(stream),
                              static_cast<uint32_t>(length) / frame_bytes);
  }

  SdlAudioLibrary& sdl_;
  SDL_AudioDeviceID device_ = 0;
};

class SdlAudioDriver final : public sound::AudioDriver {
 public:
  SdlAudioDriver(SdlAudioLibrary& sdl, SdlOutputRequest request) : sdl_(sdl), request_(request) {}

  sound::HResult Open(std::unique_ptr<sound::AudioOutput>& output) override {
    // Each output holds its own reference to SDL's audio, so SDL reads its environment (which
    // driver to use, for one) afresh whenever the first output opens.
    if (sdl_.InitSubSystem(SDL_INIT_AUDIO) != 0) return sound::DSERR_NODRIVER;
    auto made = std::make_unique<SdlOutput>(sdl_, request_.format);  // quits SDL's audio when gone
    if (!made->Open(request_)) return sound::DSERR_NODRIVER;
    output = std::move(made);
    return sound::DS_OK;
  }

 private:
  SdlAudioLibrary& sdl_;
  SdlOutputRequest request_;
};

}  // namespace

SdlAudioBinding::SdlAudioBinding(const std::string& library, SdlOutputRequest request)
    : library_(std::make_unique<SdlAudioLibrary>(library)) {
  if (library_->Loaded()) {
    driver_ = std::make_unique<SdlAudioDriver>(*library_, request);
    system_ = std::make_unique<sound::SoftwareSoundSystem>(*driver_);
  }
  sound::BindSoundSystem(system_.get());
}

SdlAudioBinding::~SdlAudioBinding() {
  // The device and its buffers go before the driver and the library they use.
  sound::ReleaseErrorSound();
  if (sound::BoundSoundSystem() == system_.get()) sound::BindSoundSystem(nullptr);
}

bool UseSdlAudio() {
  static SdlAudioBinding binding;
  return binding.Linked();
}

}  // namespace dualtask::audio
