/*
 * Mixes voices into blocks of 16-bit samples. A voice keeps its flags, change counter and position
 * in one 64-bit atomic, so its controls and MixInto need no lock. The voice list has no such
 * protection, so Add and Remove must be kept apart from Render.
 */
#include "sound/mixer.h"

#include <algorithm>
#include <cstring>

namespace dualtask::sound {
namespace {

// Bit 63 is playing, bit 62 looping, bits 32 to 61 the change counter and the low 32 bits the
// position in frames.
constexpr uint64_t kPlaying = uint64_t{1} << 63;
constexpr uint64_t kLooping = uint64_t{1} << 62;
constexpr uint64_t kPositionMask = 0xFFFFFFFFu;
constexpr uint64_t kChangeUnit = uint64_t{1} << 32;
constexpr uint64_t kChangeMask = ((uint64_t{1} << 30) - 1) << 32;

}  // namespace

StaticVoice::StaticVoice(uint32_t frames, uint32_t channels)
    : samples_(static_cast<size_t>(frames) * channels), frames_(frames), channels_(channels) {}

// Retries until the change lands on the current state. The counter step makes even a SetPosition
// to the same frame visible to MixInto, which would otherwise overwrite it; it wraps within its 30
// bits.
template <typename Change>
void StaticVoice::Update(Change change) {
  uint64_t old_state = state_.load(std::memory_order_acquire);
  for (;;) {
    const uint64_t next_change = ((old_state & kChangeMask) + kChangeUnit) & kChangeMask;
    const uint64_t new_state = (change(old_state) & ~kChangeMask) | next_change;
    if (state_.compare_exchange_weak(old_state, new_state, std::memory_order_acq_rel)) return;
  }
}

void StaticVoice::SetPosition(uint32_t frame) {
  Update([frame](uint64_t s) { return (s & ~kPositionMask) | frame; });
}

// Keeps the position, so a replay from the beginning needs SetPosition(0) too.
void StaticVoice::Start(bool looping) {
  Update([looping](uint64_t s) { return (s & ~kLooping) | kPlaying | (looping ? kLooping : 0); });
}

void StaticVoice::Stop() {
  Update([](uint64_t s) { return s & ~(kPlaying | kLooping); });
}

bool StaticVoice::Playing() const {
  return (state_.load(std::memory_order_acquire) & kPlaying) != 0;
}

uint32_t StaticVoice::Position() const {
  return static_cast<uint32_t>(state_.load(std::memory_order_acquire) & kPositionMask);
}

void StaticVoice::MixInto(int16_t* out, uint32_t frames) {
  uint64_t state = state_.load(std::memory_order_acquire);
  if ((state & kPlaying) == 0) return;
  const bool looping = (state & kLooping) != 0;
  uint32_t position = static_cast<uint32_t>(state & kPositionMask);
  bool playing = true;
  uint32_t done = 0;
  while (done < frames) {
    // With 100 frames, position 90 and 30 wanted, a looping voice mixes 10, wraps and ends at 20;
    // otherwise it mixes 10 and stops at 0.
    if (position >= frames_) {
      if (!looping || frames_ == 0) {
        playing = false;
        position = 0;
        break;
      }
      position = 0;
    }
    const uint32_t n = std::min(frames - done, frames_ - position);
    const int16_t* from = samples_.data() + static_cast<size_t>(position) * channels_;
    int16_t* to = out + static_cast<size_t>(done) * channels_;
    for (size_t i = 0; i < static_cast<size_t>(n) * channels_; ++i) {
      // The sum is an int, so 30000 + 10000 clamps to 32767 instead of wrapping.
      to[i] = static_cast<int16_t>(std::clamp(to[i] + from[i], -32768, 32767));
    }
    position += n;
    done += n;
  }
  // Catches a voice that ends exactly with the block, so Playing() turns false now, not one block
  // later.
  if (playing && !looping && position >= frames_) {
    playing = false;
    position = 0;
  }
  const uint64_t new_state =
      (state & (kChangeMask | kLooping)) | (playing ? kPlaying : 0) | position;
  // Fails only when the main thread changed the voice meanwhile; its change then stands.
  state_.compare_exchange_strong(state, new_state, std::memory_order_acq_rel);
}

void Mixer::Add(StaticVoice* voice) {
  // A voice listed twice would be mixed twice and advance at double speed.
  if (std::find(voices_.begin(), voices_.end(), voice) == voices_.end()) voices_.push_back(voice);
}

void Mixer::Remove(StaticVoice* voice) {
  voices_.erase(std::remove(voices_.begin(), voices_.end(), voice), voices_.end());
}

void Mixer::Render(int16_t* out, uint32_t frames) {
  std::memset(out, 0, static_cast<size_t>(frames) * channels_ * sizeof(int16_t));
  for (StaticVoice* voice : voices_) voice->MixInto(out, frames);
}

}  // namespace dualtask::sound
