#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

namespace dualtask::sound {

// One preloaded sound in the output's format with its play state.
//
// Threads: the main thread sets the position and starts or stops the voice; the audio thread mixes
// it. They share only one atomic word (playing, looping, a change count and the position in
// frames), so neither ever waits for the other and the play path neither locks nor allocates. The
// samples are written only while the audio thread is kept out (see AudioOutput::Lock).
class StaticVoice {
 public:
  StaticVoice(uint32_t frames, uint32_t channels);

  std::span<int16_t> Samples() { return samples_; }
  uint32_t Frames() const { return frames_; }

  // Main thread.
  void SetPosition(uint32_t frame);
  void Start(bool looping);
  void Stop();
  bool Playing() const;
  uint32_t Position() const;

  // Audio thread: adds the next `frames` frames to `out` (saturating) and advances. A non-looping
  // voice stops at its end and returns to position 0.
  void MixInto(int16_t* out, uint32_t frames);

 private:
  // Changes the state from the main thread: the change count makes the audio thread's update fail
  // when the main thread rewound or restarted the voice while it was mixing, so the main thread's
  // change always wins.
  template <typename Change>
  void Update(Change change);

  std::vector<int16_t> samples_;
  uint32_t frames_;
  uint32_t channels_;
  std::atomic<uint64_t> state_{0};
};

// The voices an output plays. Voices are added and removed only while the output keeps its audio
// thread out; Render runs on the audio thread.
class Mixer {
 public:
  explicit Mixer(uint32_t channels) : channels_(channels) {}
  void Add(StaticVoice* voice);
  void Remove(StaticVoice* voice);
  // Fills `out` (frames × channels samples) with the sum of the playing voices.
  void Render(int16_t* out, uint32_t frames);
  uint32_t Channels() const { return channels_; }

 private:
  uint32_t channels_;
  std::vector<StaticVoice*> voices_;
};

}  // namespace dualtask::sound
