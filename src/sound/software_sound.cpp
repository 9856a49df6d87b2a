/*
 * Implements sound devices and buffers on top of an AudioOutput and its mixer. CreateDevice opens
 * the output and hands it to a device, which checks each buffer description and builds either a
 * primary buffer that holds no sound or a static buffer with its own voice in the mixer. Sound
 * data goes through Lock, the caller's writes and Unlock, which converts it for the voice;
 * SetCurrentPosition and Play then act on the voice alone. The output's lock is taken wherever the
 * voice list or the converted samples change.
 */
#include "sound/software_sound.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "sound/direct_sound.h"
#include "sound/wave_file.h"

namespace dualtask::sound {
namespace {

// The device's own buffer: it takes no sound of its own here (the output's format is the driver's
// choice), so it only answers.
class PrimaryBuffer final : public SoundBufferApi {
 public:
  HResult Lock(uint32_t, uint32_t, void**, uint32_t*, void**, uint32_t*, uint32_t) override {
    return DSERR_INVALIDCALL;
  }
  HResult Unlock(void*, uint32_t, void*, uint32_t) override { return DSERR_INVALIDCALL; }
  HResult SetCurrentPosition(uint32_t) override { return DSERR_INVALIDCALL; }
  // Only looping play is accepted; any other request is reported as a bad parameter.
  HResult Play(uint32_t, uint32_t, uint32_t flags) override {
    return (flags & DSBPLAY_LOOPING) != 0 ? DS_OK : DSERR_INVALIDPARAM;
  }
};

// The mixer keeps a plain pointer to voice_, so the object must stay at one address from
// construction to destruction.
class StaticBuffer final : public SoundBufferApi {
 public:
  StaticBuffer(AudioOutput& output, const WaveFormat& format, uint32_t bytes)
      : output_(output),
        format_(format),
        bytes_(bytes),
        voice_(static_cast<uint32_t>(ConvertedFrames(bytes / format.block_align,
                                                     format.samples_per_sec, output.Format())),
               output.Format().channels) {
    // Registered last, when the voice is fully built, because the audio thread may render it as
    // soon as the lock is released.
    output_.Lock();
    output_.GetMixer().Add(&voice_);
    output_.Unlock();
  }
  ~StaticBuffer() override {
    // Runs before the members are destroyed, so the mixer has dropped its pointer by the time the
    // voice's samples are freed.
    output_.Lock();
    output_.GetMixer().Remove(&voice_);
    output_.Unlock();
  }

  HResult Lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* first_bytes, void** second,
               uint32_t* second_bytes, uint32_t) override {
    if (first == nullptr || first_bytes == nullptr || offset >= bytes_.size() || bytes == 0 ||
        bytes > bytes_.size()) {
      return DSERR_INVALIDPARAM;
    }
    // One region at a time: a second Lock fails until Unlock has run.
    if (locked_) return DSERR_INVALIDCALL;
    // A region that passes the end wraps round to the start, as in a ring buffer.
    const uint32_t size = static_cast<uint32_t>(bytes_.size());
    // In a 1000-byte buffer, 300 bytes from offset 900 give a first part of 100 bytes and a second
    // part of 200 at the start.
    const uint32_t head = std::min(bytes, size - offset);
    *first = bytes_.data() + offset;
    *first_bytes = head;
    const uint32_t tail = bytes - head;
    // A wrapped region needs somewhere to report its second part. The refusal comes before locked_
    // is set, so the caller can simply lock again.
    if (tail > 0 && (second == nullptr || second_bytes == nullptr)) return DSERR_INVALIDPARAM;
    if (second != nullptr) *second = tail > 0 ? bytes_.data() : nullptr;
    if (second_bytes != nullptr) *second_bytes = tail;
    locked_ = true;
    return DS_OK;
  }

  HResult Unlock(void*, uint32_t, void*, uint32_t) override {
    if (!locked_) return DSERR_INVALIDCALL;
    locked_ = false;
    // The conversion, done once per fill; the audio thread waits for it rather than play a
    // half-written sound.
    output_.Lock();
    // The whole buffer is converted, whatever part was locked, so the arguments of Unlock are not
    // needed and bytes from earlier fills are kept.
    ConvertPcm(format_, bytes_, output_.Format(), voice_.Samples());
    output_.Unlock();
    return DS_OK;
  }

  HResult SetCurrentPosition(uint32_t position) override {
    if (position > bytes_.size()) return DSERR_INVALIDPARAM;
    // Byte positions count source data while the voice counts output frames. With 16-bit stereo at
    // 22050 Hz and an output at 44100 Hz, byte 4002 is cut down to source frame 1000 and becomes
    // output frame 2000.
    const uint64_t frame =
        ConvertedFrames(position / format_.block_align, format_.samples_per_sec, output_.Format());
    voice_.SetPosition(static_cast<uint32_t>(std::min<uint64_t>(frame, voice_.Frames())));
    return DS_OK;
  }

  HResult Play(uint32_t, uint32_t, uint32_t flags) override {
    // The output's lock is not taken here: the voice passes its play state to the audio thread
    // through its atomic word.
    voice_.Start((flags & DSBPLAY_LOOPING) != 0);
    return DS_OK;
  }

 private:
  AudioOutput& output_;
  WaveFormat format_;
  std::vector<uint8_t> bytes_;
  StaticVoice voice_;
  bool locked_ = false;
};

class SoftwareDevice final : public SoundDeviceApi {
 public:
  explicit SoftwareDevice(std::unique_ptr<AudioOutput> output) : output_(std::move(output)) {}

  HResult SetCooperativeLevel(void*, uint32_t level) override {
    return level == DSSCL_NORMAL ? DS_OK : DSERR_UNSUPPORTED;
  }

  HResult CreateSoundBuffer(const SoundBufferDescription& description,
                            std::unique_ptr<SoundBufferApi>& buffer) override {
    if (description.size != 20) return DSERR_INVALIDPARAM;
    if ((description.flags & DSBCAPS_PRIMARYBUFFER) != 0) {
      // The primary buffer's size and format are not the caller's to choose, so a description that
      // gives either is refused.
      if (description.buffer_bytes != 0 || description.format != nullptr) {
        return DSERR_INVALIDPARAM;
      }
      buffer = std::make_unique<PrimaryBuffer>();
      return DS_OK;
    }
    if (description.format == nullptr) return DSERR_INVALIDPARAM;
    // Has to come before the divisions below: it guarantees a block alignment and a sample rate
    // above zero.
    if (!IsPlayablePcm(*description.format)) return DSERR_BADFORMAT;
    const WaveFormat& format = *description.format;
    // A trailing part of a frame is never played; a buffer without one whole frame is refused.
    if (description.buffer_bytes < format.block_align) return DSERR_INVALIDPARAM;
    const uint64_t frames = ConvertedFrames(description.buffer_bytes / format.block_align,
                                            format.samples_per_sec, output_->Format());
    // Limits the total to 0x7FFFFFFF samples. Dividing the limit avoids an overflow in the
    // product: for stereo at most 1073741823 frames pass. It also ensures that the frame count
    // fits the 32-bit cast in StaticBuffer.
    if (frames > 0x7FFFFFFF / output_->Format().channels) return DSERR_OUTOFMEMORY;
    // Both copies of the sound are allocated here. Running out of memory becomes a result code,
    // and `buffer` keeps its former value.
    try {
      buffer = std::make_unique<StaticBuffer>(*output_, format, description.buffer_bytes);
    } catch (const std::bad_alloc&) {
      return DSERR_OUTOFMEMORY;
    }
    return DS_OK;
  }

 private:
  std::unique_ptr<AudioOutput> output_;
};

}  // namespace

HResult SoftwareSoundSystem::CreateDevice(const SoundDeviceId* device_id,
                                          std::unique_ptr<SoundDeviceApi>& device) {
  // Only the default device exists here.
  if (device_id != nullptr) return DSERR_NODRIVER;
  std::unique_ptr<AudioOutput> output;
  // The driver's own code is passed on unchanged, and `device` is assigned only after the output
  // has opened.
  const HResult result = driver_.Open(output);
  if (result != DS_OK) return result;
  device = std::make_unique<SoftwareDevice>(std::move(output));
  return DS_OK;
}

}  // namespace dualtask::sound
