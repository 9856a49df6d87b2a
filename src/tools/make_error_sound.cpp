// Writes the error tone "DualTaskError.wav": 200 ms of 16-bit mono PCM at 48000 Hz (the rate
// sound cards run at, so the tone reaches the output without resampling). A buzz made
// of two close square-ish tones (the odd harmonics of 415 and 440 Hz, band-limited so it does not
// alias) that beat against each other: rough and unmistakable next to the quiet task, yet not
// shrill. Short raised-cosine fades at both ends avoid clicks. Nothing here depends on the
// machine's state, so every build writes the same bytes.
//
// Usage: make_error_sound <output.wav>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr uint32_t kRate = 48000;
constexpr uint32_t kFrames = kRate / 5;           // 200 ms
constexpr uint32_t kFadeInFrames = kRate / 200;   // 5 ms
constexpr uint32_t kFadeOutFrames = kRate / 100;  // 10 ms
constexpr double kPeak = 0.6;                     // of full scale: loud, with headroom
constexpr double kPi = 3.14159265358979323846;

// A square wave's first odd harmonics (1/k amplitudes), scaled so the sum peaks near 1.
double SquareIsh(double phase) {
  double sum = 0;
  for (int k = 1; k <= 9; k += 2) sum += std::sin(k * phase) / k;
  return sum / 0.85;
}

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
void PutTag(std::vector<uint8_t>& out, const char* tag) {
  out.insert(out.end(), tag, tag + 4);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output.wav>\n", argv[0]);
    return 2;
  }
  std::vector<int16_t> samples(kFrames);
  for (uint32_t i = 0; i < kFrames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    double v = 0.5 * SquareIsh(2 * kPi * 415.0 * t) + 0.5 * SquareIsh(2 * kPi * 440.0 * t);
    double gain = 1.0;
    if (i < kFadeInFrames) gain = 0.5 - 0.5 * std::cos(kPi * i / kFadeInFrames);
    const uint32_t from_end = kFrames - 1 - i;
    if (from_end < kFadeOutFrames) gain = 0.5 - 0.5 * std::cos(kPi * from_end / kFadeOutFrames);
    v *= gain * kPeak;
    if (v > 1) v = 1;
    if (v < -1) v = -1;
    samples[i] = static_cast<int16_t>(std::lround(v * 32767.0));
  }

  const uint32_t data_bytes = kFrames * 2;
  std::vector<uint8_t> file;
  PutTag(file, "RIFF");
  Put32(file, 4 + 8 + 16 + 8 + data_bytes);
  PutTag(file, "WAVE");
  PutTag(file, "fmt ");
  Put32(file, 16);
  Put16(file, 1);  // PCM
  Put16(file, 1);  // mono
  Put32(file, kRate);
  Put32(file, kRate * 2);  // bytes per second
  Put16(file, 2);          // bytes per frame
  Put16(file, 16);         // bits per sample
  PutTag(file, "data");
  Put32(file, data_bytes);
  for (int16_t s : samples) Put16(file, static_cast<uint16_t>(s));

  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
  if (std::fclose(out) != 0 || !written) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
