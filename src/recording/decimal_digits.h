#pragma once

// Decimal digits written straight into a caller's buffer, three or eight at a time, for the
// result files' hot loops. The writers may store a few bytes past the end they return (whole
// words); every caller gives them the room its kind of field declares, so those bytes are either
// overwritten by what follows or lie beyond the text.

#include <bit>
#include <cstdint>
#include <cstring>

namespace dualtask::digits {

static_assert(std::endian::native == std::endian::little,
              "the digit words are laid out for a little-endian machine");

inline constexpr uint64_t kAsciiZeros = 0x3030303030303030ull;

// The eight decimal digits of n < 10^8, leading zeros included, as values 0..9 in the bytes of a
// word: the first digit in the lowest byte, which is the first in memory on a little-endian
// machine. Each step halves the lanes (32-bit lanes of four digits, 16-bit lanes of two, bytes of
// one) by dividing every lane at once; the multiply-and-shift reciprocals are exact for the lane
// ranges (below 10^4 for /100, below 100 for /10), and no lane's product reaches its neighbour.
inline uint64_t EightDigitValues(uint32_t n) {
  const uint64_t fours = n / 10000 | static_cast<uint64_t>(n % 10000) << 32;
  const uint64_t hundreds = (fours * 10486 >> 20) & 0x0000007F0000007Full;
  const uint64_t pairs = hundreds | (fours - hundreds * 100) << 16;
  const uint64_t tens = (pairs * 103 >> 10) & 0x000F000F000F000Full;
  return tens | (pairs - tens * 10) << 8;
}

inline void StoreWord(char* out, uint64_t word) {
  std::memcpy(out, &word, sizeof word);
}

// Three digits in a word: the digits zero-padded in bytes 0..2, the count of significant digits
// (at least one) in byte 3.
struct ThreeDigitTable {
  uint32_t entries[1000];
};

constexpr ThreeDigitTable MakeThreeDigitTable() {
  ThreeDigitTable table{};
  for (uint32_t n = 0; n < 1000; ++n) {
    const uint32_t count = n >= 100 ? 3 : n >= 10 ? 2 : 1;
    table.entries[n] =
        ('0' + n / 100) | ('0' + n / 10 % 10) << 8 | ('0' + n % 10) << 16 | count << 24;
  }
  return table;
}

inline constexpr ThreeDigitTable kThreeDigits = MakeThreeDigitTable();

// Exactly three digits of n < 1000; stores 4 bytes.
inline char* WriteThreeDigits(char* out, uint32_t n) {
  std::memcpy(out, &kThreeDigits.entries[n], 4);
  return out + 3;
}

// n < 1000 without leading zeros; stores 4 bytes.
inline char* WriteUpToThreeDigits(char* out, uint32_t n) {
  const uint32_t entry = kThreeDigits.entries[n];
  const uint32_t count = entry >> 24;
  const uint32_t digits = entry >> (8 * (3 - count));  // the leading zeros shifted out
  std::memcpy(out, &digits, 4);
  return out + count;
}

// Exactly eight digits of n < 10^8.
inline char* WriteEightDigits(char* out, uint32_t n) {
  StoreWord(out, EightDigitValues(n) | kAsciiZeros);
  return out + 8;
}

// n < 10^8 without leading zeros; stores 8 bytes.
inline char* WriteUpToEightDigits(char* out, uint32_t n) {
  if (n < 10) {
    *out = static_cast<char>('0' + n);
    return out + 1;
  }
  const uint64_t values = EightDigitValues(n);
  // The leading zeros are the zero bytes at the word's low end.
  const int leading_zeros = std::countr_zero(values) / 8;
  StoreWord(out, (values | kAsciiZeros) >> (8 * leading_zeros));
  return out + 8 - leading_zeros;
}

// Any 64-bit value without leading zeros; stores at most 24 bytes. Small values, the common
// case in the files, take one or two table entries.
inline char* WriteUnsigned(char* out, uint64_t n) {
  if (n < 1000) return WriteUpToThreeDigits(out, static_cast<uint32_t>(n));
  if (n < 1'000'000) {
    const auto small = static_cast<uint32_t>(n);
    return WriteThreeDigits(WriteUpToThreeDigits(out, small / 1000), small % 1000);
  }
  if (n < 100'000'000) return WriteUpToEightDigits(out, static_cast<uint32_t>(n));
  const uint64_t high = n / 100'000'000;
  const auto low = static_cast<uint32_t>(n % 100'000'000);
  if (high < 100'000'000) {
    out = WriteUpToEightDigits(out, static_cast<uint32_t>(high));
  } else {
    out = WriteUpToEightDigits(out, static_cast<uint32_t>(high / 100'000'000));
    out = WriteEightDigits(out, static_cast<uint32_t>(high % 100'000'000));
  }
  return WriteEightDigits(out, low);
}

inline char* WriteSigned(char* out, int64_t value) {
  *out = '-';
  const bool negative = value < 0;
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : value;
  return WriteUnsigned(out + (negative ? 1 : 0), magnitude);
}

// Exactly two digits of n < 100.
inline char* WriteTwoDigits(char* out, uint32_t n) {
  out[0] = static_cast<char>('0' + n / 10);
  out[1] = static_cast<char>('0' + n % 10);
  return out + 2;
}

// Copies a text whose length the compiler usually knows, so that the copy is a few moves.
template <std::size_t N>
inline char* WriteLiteral(char* out, const char (&text)[N]) {
  std::memcpy(out, text, N - 1);
  return out + N - 1;
}

}  // namespace dualtask::digits
