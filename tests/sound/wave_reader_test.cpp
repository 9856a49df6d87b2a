/*
 * Checks that wave files are parsed into the right format record and sample bytes, and that
 * malformed ones are refused with a specific text. Most tests build a file in memory and pass it
 * to Read, which gathers the outputs, the error text and a trace in one ReadResult. The trace
 * counts how often the RIFF reader was opened and closed, so cleanup can be checked after failures
 * too. Tests of paths use LoadWaveFile on real files, and the last one measures the error tone
 * found in the build folder.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sound/wave_file.h"
#include "sound/wave_fixture.h"

namespace dualtask::sound {
namespace {

using test::Int16Bytes;
using test::Pcm16Wave;
using test::RiffBytes;
using test::TempFile;

// Holds what the reader wrote before a failure as well as after success, so tests can check that
// no samples are left in data.
struct ReadResult {
  uint32_t size = 0;
  WaveFormat format;
  std::vector<uint8_t> data;
  sound::RiffReaderTrace trace;
  std::string error;  // empty when the file was read
};

// Turns a WaveFileError into text. Any other exception type passes through and fails the test.
ReadResult Read(const std::vector<uint8_t>& bytes) {
  ReadResult r;
  sound::MemoryByteSource source(bytes);
  try {
    ReadWave(source, r.size, r.format, r.data, &r.trace);
  } catch (const WaveFileError& e) {
    r.error = e.what();
  }
  return r;
}

TEST(WaveReader, ReadsMonoPcmFormatAndExactSampleBytes) {
  // Both 16-bit extremes and -1 are included so that a mistake in sign or byte order changes the
  // bytes. Six samples make the 12 bytes expected below.
  const std::vector<int16_t> samples{0, 1, -1, 32767, -32768, 1234};
  TempFile file(Pcm16Wave(1, 22050, samples));
  uint32_t size = 0;
  WaveFormat format;
  std::vector<uint8_t> data;
  sound::RiffReaderTrace trace;
  LoadWaveFile(file.path(), size, format, data, &trace);

  EXPECT_EQ(format.format_tag, 1);
  EXPECT_EQ(format.channels, 1);
  EXPECT_EQ(format.samples_per_sec, 22050u);
  EXPECT_EQ(format.avg_bytes_per_sec, 44100u);
  EXPECT_EQ(format.block_align, 2);
  EXPECT_EQ(format.bits_per_sample, 16);
  // The "fmt " chunk of this file has only 16 bytes, so this zero is not read from the file.
  EXPECT_EQ(format.extra_size, 0);
  EXPECT_EQ(size, 12u);
  EXPECT_EQ(data, Int16Bytes(samples));
  EXPECT_EQ(trace.opened, 1);
  EXPECT_EQ(trace.closed, 1);

  // The record's layout is what a device expects: 18 little-endian bytes in field order.
  uint8_t raw[18];
  // Compares the record as it lies in memory, so reordering the fields, changing their widths or
  // letting padding in between them breaks this test.
  std::memcpy(raw, &format, sizeof raw);
  const std::vector<uint8_t> expected = [] {
    RiffBytes b;
    b.Bytes(RiffBytes::Format(1, 1, 22050, 16)).U16(0);
    return b.bytes;
  }();
  EXPECT_EQ(std::vector<uint8_t>(raw, raw + 18), expected);
}

TEST(WaveReader, WalksPaddedChunksInAnyOrder) {
  // Odd-sized chunks are followed by a pad byte; "data" may come before "fmt "; the last chunk's
  // pad byte may be missing at the end of the file.
  RiffBytes chunks;
  // Three data bytes need one pad byte. A reader that did not skip it would take the next chunk's
  // name one byte too early and lose its place.
  chunks.Chunk("junk", {1, 2, 3})
      .Chunk("data", {10, 20, 30})
      .Chunk("LIST", {'I', 'N', 'F', 'O', 9})
      .Chunk("fmt ", RiffBytes::Format(1, 1, 8000, 8));
  // Put together by hand because Chunk would add the pad byte that has to be missing here.
  chunks.Tag("cue ").U32(1).Bytes({7});  // odd, pad byte cut off by the end of the file
  const ReadResult r = Read(RiffBytes::Riff("WAVE", chunks).bytes);
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.format.bits_per_sample, 8);
  // The pad byte after the three samples must not be counted as sound.
  EXPECT_EQ(r.data, (std::vector<uint8_t>{10, 20, 30}));
  EXPECT_EQ(r.trace.closed, 1);
}

TEST(WaveReader, ReadsTheExtraSizeOfOtherFormats) {
  RiffBytes fmt;
  // The record is 16 bytes, then the 2-byte extra size, then the 22 bytes it announces: 40 in all.
  fmt.Bytes(RiffBytes::Format(3, 2, 48000, 32)).U16(22).Bytes(std::vector<uint8_t>(22, 0));
  RiffBytes chunks;
  chunks.Chunk("fmt ", fmt.bytes).Chunk("data", std::vector<uint8_t>(8, 0));
  const ReadResult r = Read(RiffBytes::Riff("WAVE", chunks).bytes);
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.format.format_tag, 3);
  EXPECT_EQ(r.format.extra_size, 22);
  EXPECT_EQ(r.size, 8u);
}

// Every malformed file gives its own text, and the RIFF reader is closed exactly once.
TEST(WaveReader, RejectsMalformedFilesWithTheirText) {
  const std::vector<uint8_t> pcm_format = RiffBytes::Format(1, 1, 22050, 16);
  const std::vector<uint8_t> float_format = RiffBytes::Format(3, 1, 22050, 32);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* error;
  };
  std::vector<Case> cases;
  cases.push_back({"empty file", {}, "Invalid multimedia file!"});
  // Holds 6 bytes of the 12 that make up a RIFF header, its size and form type included.
  cases.push_back({"header cut off", {'R', 'I', 'F', 'F', 4, 0}, "Invalid multimedia file!"});
  cases.push_back({"AVI file",
                   RiffBytes::Riff("AVI ", RiffBytes().Chunk("hdrl", {1, 2, 3, 4})).bytes,
                   "Not a wave file!"});
  // This file is 12 bytes long, enough for a full header, so it is refused for its name and not
  // for its length.
  cases.push_back(
      {"not RIFF at all", RiffBytes().Chunk("WAVE", {0, 0, 0, 0}).bytes, "Not a wave file!"});
  cases.push_back({"no fmt chunk", RiffBytes::Riff("WAVE", RiffBytes().Chunk("data", {1, 2})).bytes,
                   "Couldn't find 'fmt' chunk!"});
  // Two bytes short of the 16 that every format record needs; the bits per sample are missing.
  cases.push_back({"fmt of 14 bytes",
                   RiffBytes::Riff("WAVE", RiffBytes().Chunk("fmt ", std::vector<uint8_t>(
                                                                         pcm_format.begin(),
                                                                         pcm_format.begin() + 14)))
                       .bytes,
                   "Abnormal 'fmt' size!"});
  {
    RiffBytes chunks;
    // Announces 16 bytes but the file ends after 6, so the size looks right and the read itself
    // comes up short.
    chunks.Tag("fmt ").U32(16).Bytes({1, 0, 1, 0, 0x22, 0x56});
    cases.push_back(
        {"fmt cut off", RiffBytes::Riff("WAVE", chunks).bytes, "Error reading 'fmt' chunk!"});
  }
  {
    // The file ends right after the 16 format bytes of a chunk that announces 18.
    RiffBytes chunks;
    chunks.Tag("fmt ").U32(18).Bytes(float_format);
    cases.push_back({"non-PCM ends after 16 bytes", RiffBytes::Riff("WAVE", chunks).bytes,
                     "Error reading 'waveformatex' length!"});
  }
  // Here the file does go on after the 16 bytes, but what follows is the "data" header. The extra
  // size must not be read across the end of the chunk.
  cases.push_back(
      {"non-PCM fmt of 16 bytes before data",
       RiffBytes::Riff("WAVE", RiffBytes().Chunk("fmt ", float_format).Chunk("data", {1, 2, 3, 4}))
           .bytes,
       "Error reading 'waveformatex' length!"});
  {
    RiffBytes chunks;
    // The 16 bytes of the PCM record can be read in full; the failure comes only when the reader
    // moves to the announced end, 24 bytes further on.
    chunks.Tag("fmt ").U32(40).Bytes(pcm_format);
    cases.push_back({"fmt runs past the end", RiffBytes::Riff("WAVE", chunks).bytes,
                     "Error ascending from 'fmt' chunk!"});
  }
  cases.push_back(
      {"no data chunk",
       RiffBytes::Riff("WAVE", RiffBytes().Chunk("fmt ", pcm_format).Chunk("fact", {0, 0, 0, 0}))
           .bytes,
       "Couldn't find 'data' chunk!"});
  {
    RiffBytes chunks;
    chunks.Chunk("fmt ", pcm_format).Tag("data").U32(1000).Bytes({1, 2, 3, 4});
    cases.push_back({"data runs past the end of the file", RiffBytes::Riff("WAVE", chunks).bytes,
                     "Abnormal 'data' size!"});
  }
  {
    // The file goes on, but the RIFF chunk ends inside the samples.
    RiffBytes chunks;
    chunks.Chunk("fmt ", pcm_format).Chunk("data", std::vector<uint8_t>(8, 1));
    RiffBytes file = RiffBytes::Riff("WAVE", chunks);
    // Byte 4 is the lowest byte of the RIFF size. The size is 4 for the form type, 24 for "fmt "
    // and 16 for "data", 44 in all; lowering it to 40 leaves only 4 of the 8 sample bytes inside.
    file.bytes[4] -= 4;
    cases.push_back(
        {"data runs past the end of the RIFF chunk", file.bytes, "Abnormal 'data' size!"});
  }
  {
    RiffBytes chunks;
    // The samples start at offset 44. Added in 32 bits, 44 and this size wrap round to 43, which
    // would pass a simple check against the end, so the sum needs a wider type or another
    // comparison.
    chunks.Chunk("fmt ", pcm_format).Tag("data").U32(0xFFFFFFFF).Bytes({1, 2});
    cases.push_back({"data size at the 32-bit limit", RiffBytes::Riff("WAVE", chunks).bytes,
                     "Abnormal 'data' size!"});
  }
  {
    // A chunk before "fmt " whose size would jump far past the end.
    RiffBytes chunks;
    // The junk data starts at offset 20, and 20 plus this size wraps to 4 in 32 bits. A reader
    // adding that way would jump back into the RIFF header instead of past the end.
    chunks.Tag("junk").U32(0xFFFFFFF0).Chunk("fmt ", pcm_format).Chunk("data", {1, 2});
    cases.push_back({"huge chunk before fmt", RiffBytes::Riff("WAVE", chunks).bytes,
                     "Couldn't find 'fmt' chunk!"});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReadResult r = Read(c.bytes);
    EXPECT_EQ(r.error, c.error);
    // Even the empty file counts as opened, so each failure here must be matched by exactly one
    // close.
    EXPECT_EQ(r.trace.opened, 1);
    EXPECT_EQ(r.trace.closed, 1);
    // No case may hand back samples, including those whose data chunk was found and then refused.
    EXPECT_TRUE(r.data.empty());
  }
}

TEST(WaveReader, ReportsFilesThatCannotBeOpened) {
  // Only its folder matters here. The folder itself is tried as a path too, since some systems let
  // a folder be opened for reading and fail only later; the text must be the same.
  TempFile folder_holder(Pcm16Wave(1, 22050, {1}));
  for (const std::string& path :
       {folder_holder.folder() + "/missing.wav", folder_holder.folder()}) {
    uint32_t size = 0;
    WaveFormat format;
    std::vector<uint8_t> data;
    sound::RiffReaderTrace trace;
    try {
      LoadWaveFile(path, size, format, data, &trace);
      ADD_FAILURE() << path << " was read";
    } catch (const WaveFileError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot open file " + path);
    }
    // The failure comes before the RIFF reader starts, so there is nothing to close.
    EXPECT_EQ(trace.opened, 0);
  }

  // A source whose length is unknown cannot be walked safely.
  class Unbounded final : public sound::ByteSource {
   public:
    std::optional<uint64_t> Size() const override { return std::nullopt; }
    size_t ReadAt(uint64_t, void*, size_t) override { return 0; }
  } unbounded;
  uint32_t size = 0;
  WaveFormat format;
  std::vector<uint8_t> data;
  try {
    ReadWave(unbounded, size, format, data);
    ADD_FAILURE() << "an unbounded source was read";
  } catch (const WaveFileError& e) {
    EXPECT_EQ(std::string(e.what()), "Couldn't open wave file ");
  }
}

TEST(ErrorToneFile, IsAShortAudibleMonoPcmTone) {
  // DUALTASK_BINARY_DIR has to be defined by the build as a string literal, and the tone file must
  // exist there before this test runs.
  const std::string path = std::string(DUALTASK_BINARY_DIR) + "/DualTaskError.wav";
  uint32_t size = 0;
  WaveFormat format;
  std::vector<uint8_t> data;
  LoadWaveFile(path, size, format, data);
  // These three checks stop the test on failure because the arithmetic below takes one frame to be
  // one 16-bit sample.
  ASSERT_EQ(format.format_tag, 1);
  ASSERT_EQ(format.channels, 1);
  ASSERT_EQ(format.bits_per_sample, 16);
  // Two bytes make a frame, so 8820 bytes at 22050 Hz would be 4410 frames, or 200 milliseconds.
  const double milliseconds = 1000.0 * (size / 2) / format.samples_per_sec;
  EXPECT_GE(milliseconds, 150);
  EXPECT_LE(milliseconds, 250);
  int peak = 0;
  // Comparing i + 1 with the size skips an odd last byte and does not underflow when there is no
  // data.
  for (size_t i = 0; i + 1 < data.size(); i += 2) {
    // The low byte comes first: 0x00 then 0x80 gives 0x8000, which the cast turns into -32768.
    // Keeping it as an int lets the absolute value 32768 fit.
    const int s = static_cast<int16_t>(data[i] | data[i + 1] << 8);
    peak = std::max(peak, std::abs(s));
  }
  // The division is integral and gives 10922, so the loudest sample must reach at least 10923,
  // about a third of full scale.
  EXPECT_GT(peak, 32768 / 3) << "too quiet to hear over the task";
  // Fades at both ends: no click when the tone starts or is cut off by its own restart.
  auto sample = [&](size_t frame) {
    return static_cast<int16_t>(data[2 * frame] | data[2 * frame + 1] << 8);
  };
  EXPECT_LT(std::abs(sample(0)), 300);
  // The last frame is one less than the frame count; for 8820 bytes it is frame 4409, read from
  // bytes 8818 and 8819.
  EXPECT_LT(std::abs(sample(size / 2 - 1)), 300);
}

}  // namespace
}  // namespace dualtask::sound
