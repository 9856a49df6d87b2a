/*
 * Checks which sound library objects the wrappers make, in what order they release them, and what
 * remains after a failure. The fixture binds a fake sound system whose devices and buffers append
 * to one shared journal as they are made and destroyed. Tests set a failing result in the journal
 * before the call that should meet it, then compare the recorded events and the device's buffer
 * list. The journal must outlive every fake object, because their destructors still write to it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sound/direct_sound_interface.h"
#include "sound/wave_fixture.h"

namespace dualtask::sound {
namespace {

// A sound library that writes down what is made and released, and fails on request.
struct Journal {
  std::vector<std::string> events;
  // Returned for the primary buffer alone; other buffers are still made while this holds a
  // failure.
  HResult primary_result = DS_OK;
  // Read afresh on each Lock, so a test can make one load fail and let the next succeed.
  HResult lock_result = DS_OK;
  // Incremented before it is used, so the first ordinary buffer is "buffer 1". The primary buffer
  // takes no number.
  int next_buffer = 0;
};

class JournalBuffer final : public SoundBufferApi {
 public:
  JournalBuffer(Journal& journal, std::string name) : journal_(journal), name_(std::move(name)) {
    journal_.events.push_back("make " + name_);
  }
  ~JournalBuffer() override { journal_.events.push_back("release " + name_); }
  HResult Lock(uint32_t, uint32_t bytes, void** first, uint32_t* first_bytes, void** second,
               uint32_t* second_bytes, uint32_t) override {
    if (journal_.lock_result != DS_OK) return journal_.lock_result;
    // The whole request is handed out as one region, with the offset ignored and the second region
    // empty, so callers never see a wrapped lock here.
    storage_.resize(bytes);
    *first = storage_.data();
    *first_bytes = bytes;
    *second = nullptr;
    *second_bytes = 0;
    return DS_OK;
  }
  HResult Unlock(void*, uint32_t, void*, uint32_t) override {
    journal_.events.push_back("unlock " + name_);
    return DS_OK;
  }
  HResult SetCurrentPosition(uint32_t) override { return DS_OK; }
  HResult Play(uint32_t, uint32_t, uint32_t) override { return DS_OK; }

 private:
  Journal& journal_;
  std::string name_;
  std::vector<uint8_t> storage_;
};

class JournalDevice final : public SoundDeviceApi {
 public:
  explicit JournalDevice(Journal& journal) : journal_(journal) {
    journal_.events.push_back("make device");
  }
  ~JournalDevice() override { journal_.events.push_back("release device"); }
  HResult SetCooperativeLevel(void*, uint32_t) override { return DS_OK; }
  HResult CreateSoundBuffer(const SoundBufferDescription& description,
                            std::unique_ptr<SoundBufferApi>& buffer) override {
    const bool primary = (description.flags & DSBCAPS_PRIMARYBUFFER) != 0;
    // Returns before a JournalBuffer exists, so a refused primary buffer leaves neither a "make"
    // nor a "release" event.
    if (primary && journal_.primary_result != DS_OK) return journal_.primary_result;
    buffer = std::make_unique<JournalBuffer>(
        journal_, primary ? "primary" : "buffer " + std::to_string(++journal_.next_buffer));
    return DS_OK;
  }

 private:
  Journal& journal_;
};

class JournalSystem final : public SoundSystem {
 public:
  explicit JournalSystem(Journal& journal) : journal_(journal) {}
  HResult CreateDevice(const SoundDeviceId*, std::unique_ptr<SoundDeviceApi>& device) override {
    device = std::make_unique<JournalDevice>(journal_);
    return DS_OK;
  }

 private:
  Journal& journal_;
};

class DeviceWrapperTest : public ::testing::Test {
 protected:
  void SetUp() override { BindSoundSystem(&system_); }
  // The binding is a raw pointer to a member of this fixture, so it is cleared before the fixture
  // goes. Releasing the error sound first lets its device log its end while the journal is still
  // alive.
  void TearDown() override {
    ReleaseErrorSound();
    BindSoundSystem(nullptr);
  }
  SoundBufferDescription Static() {
    SoundBufferDescription d;
    d.flags = DSBCAPS_STATIC;
    return d;
  }

  Journal journal_;
  // Declared after journal_, to which it keeps a reference.
  JournalSystem system_{journal_};
};

TEST_F(DeviceWrapperTest, DeviceOwnsItsBuffersAndReleasesThemFirst) {
  auto device = std::make_unique<TDirectSound>(nullptr, 0);
  auto* one = new TDirectSoundBuffer(*device, Static());
  auto* two = new TDirectSoundBuffer(*device, Static());
  ASSERT_EQ(device->Buffers(),
            (std::vector<TDirectSoundBuffer*>{device->PrimaryBuffer(), one, two}));

  delete one;  // a buffer destroyed early leaves the list
  EXPECT_EQ(device->Buffers(), (std::vector<TDirectSoundBuffer*>{device->PrimaryBuffer(), two}));

  device.reset();
  // The remaining buffers go in the order they were made, primary before buffer 2, and the device
  // goes last. Buffer 1 appears once, from the early delete.
  EXPECT_EQ(journal_.events,
            (std::vector<std::string>{"make device", "make primary", "make buffer 1",
                                      "make buffer 2", "release buffer 1", "release primary",
                                      "release buffer 2", "release device"}));
}

TEST_F(DeviceWrapperTest, FailedDeviceLeavesNothingBehind) {
  journal_.primary_result = DSERR_ALLOCATED;
  try {
    TDirectSound device(nullptr, 0);
    FAIL();
  } catch (const EDirectSoundError& e) {
    EXPECT_EQ(e.ErrorCode(), DSERR_ALLOCATED);
  }
  // The device was already made when the primary buffer was refused, so its release must be logged
  // although the constructor threw.
  EXPECT_EQ(journal_.events, (std::vector<std::string>{"make device", "release device"}));
}

TEST_F(DeviceWrapperTest, SoundThatCannotBeFilledIsReleased) {
  InitErrorSound(nullptr);
  journal_.lock_result = DSERR_BUFFERLOST;
  test::TempFile wave(test::Pcm16Wave(1, 22050, {1, 2, 3}));
  WaveFormat format;
  try {
    LoadErrorSound(wave.path(), format);
    FAIL();
  } catch (const EDirectSoundError& e) {
    EXPECT_STREQ(e.what(),
                 "DirectSound call failed: 88780096\rThe buffer memory has been lost, and must be "
                 "Restored.");
  }
  // Only the primary buffer is left on the list; the one that could not be locked is gone.
  EXPECT_EQ(ErrorSoundDevice()->Buffers().size(), 1u);
  EXPECT_EQ(journal_.events.back(), "release buffer 1");

  journal_.lock_result = DS_OK;
  EXPECT_NE(LoadErrorSound(wave.path(), format), nullptr);
  // The failed load used up number 1, so this sound is buffer 2. Ending on its unlock also shows
  // that it was filled and not released.
  EXPECT_EQ(journal_.events.back(), "unlock buffer 2");
  EXPECT_EQ(ErrorSoundDevice()->Buffers().size(), 2u);
}

}  // namespace
}  // namespace dualtask::sound
