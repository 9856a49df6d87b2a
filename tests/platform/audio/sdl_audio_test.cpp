#include "platform/audio/sdl_audio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "sound/direct_sound_interface.h"
#include "sound/wave_fixture.h"

namespace dualtask::audio {
namespace {

std::string Message(void (*call)()) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(nothing raised)";
}

// Each test binds SDL itself and leaves nothing bound.
class SdlAudioTest : public ::testing::Test {
 protected:
  void TearDown() override {
    sound::ReleaseErrorSound();
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
  }
};

TEST_F(SdlAudioTest, MissingLibraryIsReportedAsUnlinkedSound) {
  SdlAudioBinding binding("libdualtask-no-such-library.so.0");
  EXPECT_FALSE(binding.Linked());
  EXPECT_EQ(Message([] { sound::InitErrorSound(nullptr); }),
            "Couldn't link to DSOUND.DLL. Check your DirectSound installation.");
}

TEST_F(SdlAudioTest, NoUsableAudioDeviceIsNoDriver) {
  setenv("SDL_AUDIODRIVER", "dualtask-no-such-driver", 1);
  SdlAudioBinding binding;
  ASSERT_TRUE(binding.Linked());
  EXPECT_EQ(Message([] { sound::InitErrorSound(nullptr); }),
            "DirectSound call failed: 88780078\rNo sound driver is available for use");
  EXPECT_EQ(sound::ErrorSoundDevice(), nullptr);
}

uint64_t FileSize(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}

// SDL's disk driver writes what the device would have played into a file, paced like a sound card.
// The waits below are bounded and only give the audio thread time to run; nothing is timed.
TEST_F(SdlAudioTest, TwoQuickPlaysBothReachTheOutputTheSecondFromTheStart) {
  std::vector<int16_t> sound(2205);  // 100 ms of distinct, non-zero samples
  for (size_t i = 0; i < sound.size(); ++i) sound[i] = static_cast<int16_t>(1000 + i);
  test::TempFile wave(test::Pcm16Wave(1, 22050, sound), "DualTaskError.wav");
  const std::string capture = wave.folder() + "/played.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);

  // The output takes the sound's own format, so what is played is the file's samples unchanged.
  SdlOutputRequest request;
  request.format = {22050, 1};
  request.accept_device_format = false;
  request.period_frames = 256;
  SdlAudioBinding binding("libSDL2-2.0.so.0", request);
  ASSERT_TRUE(binding.Linked());
  sound::InitErrorSound(nullptr);
  sound::WaveFormat format;
  sound::TDirectSoundBuffer* buffer = sound::LoadErrorSound(wave.path(), format);

  sound::PlayErrorSound(buffer);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  sound::PlayErrorSound(buffer);
  // Wait until well over the sound's length has been written after the second play (the file is
  // written through a stdio buffer, hence the margin).
  const uint64_t wanted = FileSize(capture) + sound.size() * 2 + 3 * 4096;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (FileSize(capture) < wanted && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  sound::ReleaseErrorSound();  // closes the device and with it the capture file

  std::ifstream in(capture, std::ios::binary);
  std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> played(raw.size() / 2);
  std::memcpy(played.data(), raw.data(), played.size() * 2);

  std::vector<size_t> starts;
  for (size_t i = 0; i + 32 <= played.size(); ++i) {
    if (std::equal(sound.begin(), sound.begin() + 32, played.begin() + i)) starts.push_back(i);
  }
  ASSERT_GE(starts.size(), 2u) << "both plays must start the sound from its first sample";
  const size_t last = starts.back();
  ASSERT_LE(last + sound.size(), played.size());
  EXPECT_TRUE(std::equal(sound.begin(), sound.end(), played.begin() + last))
      << "the last play runs the whole sound";
  EXPECT_TRUE(std::all_of(played.begin(), played.begin() + starts.front(), [](int16_t s) {
    return s == 0;
  })) << "nothing is heard before the first play";
}

}  // namespace
}  // namespace dualtask::audio
