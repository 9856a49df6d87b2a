#pragma once

// Small RIFF files built byte by byte, so each test shows the exact fault it is about.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace dualtask::test {

class RiffBytes {
 public:
  RiffBytes& Tag(const char* tag) {
    bytes.insert(bytes.end(), tag, tag + 4);
    return *this;
  }
  RiffBytes& U16(uint32_t v) {
    bytes.push_back(static_cast<uint8_t>(v));
    bytes.push_back(static_cast<uint8_t>(v >> 8));
    return *this;
  }
  RiffBytes& U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
  RiffBytes& Bytes(const std::vector<uint8_t>& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return *this;
  }
  // A chunk header and its data, with the pad byte after odd-sized data.
  RiffBytes& Chunk(const char* id, const std::vector<uint8_t>& data) {
    Tag(id).U32(static_cast<uint32_t>(data.size())).Bytes(data);
    if (data.size() % 2 != 0) bytes.push_back(0);
    return *this;
  }
  // The 16 bytes of a format record up to the bits per sample.
  static std::vector<uint8_t> Format(uint16_t tag, uint16_t channels, uint32_t rate,
                                     uint16_t bits) {
    const uint16_t align = static_cast<uint16_t>(channels * (bits / 8));
    RiffBytes f;
    f.U16(tag).U16(channels).U32(rate).U32(rate * align).U16(align).U16(bits);
    return f.bytes;
  }
  // "RIFF", the size of everything after it, and the form type in front of the chunks given.
  static RiffBytes Riff(const char* form, const RiffBytes& chunks) {
    RiffBytes r;
    r.Tag("RIFF").U32(static_cast<uint32_t>(4 + chunks.bytes.size())).Tag(form).Bytes(chunks.bytes);
    return r;
  }

  std::vector<uint8_t> bytes;
};

inline std::vector<uint8_t> Int16Bytes(const std::vector<int16_t>& samples) {
  RiffBytes b;
  for (int16_t s : samples) b.U16(static_cast<uint16_t>(s));
  return b.bytes;
}

// A complete 16-bit PCM file.
inline std::vector<uint8_t> Pcm16Wave(uint16_t channels, uint32_t rate,
                                      const std::vector<int16_t>& samples) {
  RiffBytes chunks;
  chunks.Chunk("fmt ", RiffBytes::Format(1, channels, rate, 16)).Chunk("data", Int16Bytes(samples));
  return RiffBytes::Riff("WAVE", chunks).bytes;
}

// A file in a fresh folder of its own below the system's temporary folder, removed with the object.
class TempFile {
 public:
  explicit TempFile(const std::vector<uint8_t>& contents, const std::string& name = "sound.wav") {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "dualtask-sound-XXXXXX").string();
    folder_ = mkdtemp(pattern.data());
    path_ = folder_ + "/" + name;
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    std::fwrite(contents.data(), 1, contents.size(), f);
    std::fclose(f);
  }
  ~TempFile() { std::filesystem::remove_all(folder_); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& path() const { return path_; }
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
  std::string path_;
};

}  // namespace dualtask::test
