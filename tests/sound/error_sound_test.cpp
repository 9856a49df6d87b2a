/*
 * Exercises the error sound from wave file to rendered samples, using a software sound system over
 * a driver that hands its output back to the test. A test usually calls Bind, then InitErrorSound,
 * Load and PlayErrorSound, and compares what Render returns. Failures are compared by exception
 * text, and by the device or buffers left afterwards. The bound system and the error sound device
 * are shared by the whole process, so TearDown releases the device and then clears the binding.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sound/capture_audio.h"
#include "sound/direct_sound_interface.h"
#include "sound/software_sound.h"
#include "sound/wave_fixture.h"

namespace dualtask::sound {
namespace {

using sound::CaptureAudioDriver;
using sound::OutputFormat;
using sound::SoftwareSoundSystem;
using test::Pcm16Wave;
using test::TempFile;

// A sound made of distinct, non-zero samples, so any stretch of output shows where in the sound it
// came from.
std::vector<int16_t> Ramp(size_t frames) {
  // Sample i is 1000 + i, so 300 frames run from 1000 to 1299. The values fit 16 bits up to 31768
  // frames; beyond that they would wrap and stop being distinct.
  std::vector<int16_t> samples(frames);
  for (size_t i = 0; i < frames; ++i) samples[i] = static_cast<int16_t>(1000 + i);
  return samples;
}

// The process's sound binding over a capture driver, released again after each test.
class ErrorSoundTest : public ::testing::Test {
 protected:
  // The default output matches the 22050 Hz mono files used in most tests, so their samples can be
  // compared without conversion. The driver is made first because the system is built on it.
  void Bind(OutputFormat format = {22050, 1}) {
    driver_ = std::make_unique<CaptureAudioDriver>(format);
    system_ = std::make_unique<SoftwareSoundSystem>(*driver_);
    BindSoundSystem(system_.get());
  }
  void TearDown() override {
    ReleaseErrorSound();
    BindSoundSystem(nullptr);
  }
  // The temporary file is deleted when this returns, so later playback has to work from what was
  // loaded, not from the file.
  TDirectSoundBuffer* Load(const std::vector<uint8_t>& file) {
    TempFile wave(file, "DualTaskError.wav");
    WaveFormat format;
    return LoadErrorSound(wave.path(), format);
  }
  std::vector<int16_t> Render(uint32_t frames) { return driver_->Render(frames); }

  std::unique_ptr<CaptureAudioDriver> driver_;
  // Declared after driver_ so that it is destroyed first, while the driver it was built on still
  // exists.
  std::unique_ptr<SoftwareSoundSystem> system_;
};

// Runs the call and returns the text of its exception. A call that raises nothing gives a fixed
// text instead, so a missing failure shows up as an ordinary mismatch in the comparison.
std::string Message(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(nothing raised)";
}

TEST_F(ErrorSoundTest, WithoutASoundLibraryTheDeviceCannotBeMade) {
  BindSoundSystem(nullptr);
  try {
    InitErrorSound(nullptr);
    FAIL();
  } catch (const ESoundWrapperError& e) {
    EXPECT_STREQ(e.what(), "Couldn't link to DSOUND.DLL. Check your DirectSound installation.");
  }
  EXPECT_EQ(ErrorSoundDevice(), nullptr);
}

TEST_F(ErrorSoundTest, DeviceFailuresBecomeTheirMessages) {
  Bind();
  // Has to come after Bind, which creates the driver, and before InitErrorSound, which meets the
  // failure.
  driver_->FailOpensWith(DSERR_NODRIVER);
  EXPECT_EQ(Message([] { InitErrorSound(nullptr); }),
            "DirectSound call failed: 88780078\rNo sound driver is available for use");
  EXPECT_EQ(ErrorSoundDevice(), nullptr);
  EXPECT_FALSE(driver_->IsOpen());

  // The window leaves the sound unloaded then; loading anyway is refused, not a crash.
  EXPECT_EQ(Message([this] {
              Load(Pcm16Wave(1, 22050, {1, 2}));
            }),
            "DirectSound call failed: 887800AA\rThe Initialize() member on the Direct Sound Object "
            "has not been called or called successfully before calls to other members.");
}

TEST_F(ErrorSoundTest, LoadedSoundPlaysItsExactSamples) {
  Bind();
  InitErrorSound(nullptr);
  const std::vector<int16_t> sound = Ramp(300);
  TDirectSoundBuffer* buffer = Load(Pcm16Wave(1, 22050, sound));
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(Render(50), std::vector<int16_t>(50, 0)) << "loading must not play";

  PlayErrorSound(buffer);
  // Renders 100 frames more than the sound holds, so that a loop or stray samples after the end
  // would be seen.
  std::vector<int16_t> out = Render(400);
  EXPECT_TRUE(std::equal(sound.begin(), sound.end(), out.begin()));
  EXPECT_TRUE(std::all_of(out.begin() + 300, out.end(), [](int16_t s) { return s == 0; }))
      << "the sound plays once";
}

TEST_F(ErrorSoundTest, PlayingAgainRestartsFromTheFirstSample) {
  Bind();
  InitErrorSound(nullptr);
  const std::vector<int16_t> sound = Ramp(300);
  TDirectSoundBuffer* buffer = Load(Pcm16Wave(1, 22050, sound));

  PlayErrorSound(buffer);
  const std::vector<int16_t> first = Render(120);
  PlayErrorSound(buffer);  // while still playing
  // After 120 frames a sound that merely carried on would give 1120 next. A restart gives 1000,
  // and 300 frames then cover the whole sound again.
  const std::vector<int16_t> second = Render(300);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), sound.begin()));
  EXPECT_EQ(second, sound);

  // And once it has ended, too.
  Render(100);
  PlayErrorSound(buffer);
  EXPECT_EQ(Render(300), sound);
}

TEST_F(ErrorSoundTest, PlayingNothingDoesNothing) {
  Bind();
  InitErrorSound(nullptr);
  EXPECT_NO_THROW(PlayErrorSound(nullptr));
  EXPECT_EQ(Render(20), std::vector<int16_t>(20, 0));
}

TEST_F(ErrorSoundTest, SoundIsConvertedOnceToTheOutputFormat) {
  // 11025 Hz mono into a 22050 Hz stereo output: every frame doubled, midpoints interpolated, both
  // channels alike.
  Bind({22050, 2});
  InitErrorSound(nullptr);
  TDirectSoundBuffer* buffer = Load(Pcm16Wave(1, 11025, {0, 100, 300}));
  PlayErrorSound(buffer);
  // The three input frames become six: 0, 50, 100, 200, 300, 300. The last has no successor to
  // interpolate towards, so it is repeated. Each value appears twice, for left and right, and the
  // seventh frame is silence.
  EXPECT_EQ(Render(7),
            (std::vector<int16_t>{0, 0, 50, 50, 100, 100, 200, 200, 300, 300, 300, 300, 0, 0}));
}

TEST_F(ErrorSoundTest, RefusedFilesLeaveNoBufferBehind) {
  Bind();
  InitErrorSound(nullptr);
  TDirectSound* device = ErrorSoundDevice();
  ASSERT_NE(device, nullptr);
  ASSERT_EQ(device->Buffers().size(), 1u);
  EXPECT_EQ(device->Buffers()[0], device->PrimaryBuffer());

  test::RiffBytes float_chunks;
  float_chunks
      .Chunk("fmt ",
             [] {
               test::RiffBytes f;
               // The extra size of 0 completes the 18-byte record that a non-PCM format needs, so
               // the file is read successfully and is refused for its format, not for its
               // structure.
               f.Bytes(test::RiffBytes::Format(3, 1, 22050, 32)).U16(0);
               return f.bytes;
             }())
      .Chunk("data", std::vector<uint8_t>(16, 0));
  test::RiffBytes no_frame;
  // A stereo 16-bit frame takes 4 bytes and the data holds 2, so there is no whole frame to play.
  no_frame.Chunk("fmt ", test::RiffBytes::Format(1, 2, 22050, 16)).Chunk("data", {1, 2});

  test::RiffBytes empty_data;
  empty_data.Chunk("fmt ", test::RiffBytes::Format(1, 1, 22050, 16)).Chunk("data", {});

  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    std::string message;
  } cases[] = {
      {"a format other than PCM", test::RiffBytes::Riff("WAVE", float_chunks).bytes,
       "DirectSound call failed: 88780064\rThe specified WAVE format is not supported"},
      {"less than one frame of sound", test::RiffBytes::Riff("WAVE", no_frame).bytes,
       "DirectSound call failed: 80070057\rAn invalid parameter was passed to the returning "
       "function."},
      {"an empty data chunk", test::RiffBytes::Riff("WAVE", empty_data).bytes,
       "DirectSound call failed: 80070057\rAn invalid parameter was passed to the returning "
       "function."},
      {"a malformed file",
       test::RiffBytes::Riff("AVI ", test::RiffBytes().Chunk("hdrl", {0, 0})).bytes,
       "Not a wave file!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first three cases pass the wave reader and fail with a DirectSound code. The last fails
    // in the reader, whose text must arrive unchanged.
    EXPECT_EQ(Message([&] { Load(c.file); }), c.message);
    // Checked after every case, so a buffer left behind is reported under the name of the file
    // that caused it.
    EXPECT_EQ(device->Buffers().size(), 1u);
  }
  EXPECT_EQ(Message([] {
              WaveFormat format;
              LoadErrorSound("/nonexistent/DualTaskError.wav", format);
            }),
            "Cannot open file /nonexistent/DualTaskError.wav");
}

}  // namespace
}  // namespace dualtask::sound
