#include "recording/number_format.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace dualtask {
namespace {

using digits::CopyShort;
using digits::WriteEightDigits;
using digits::WriteTwoDigits;
using digits::WriteUnsigned;

constexpr int64_t kMillisecondsPerDay = 86'400'000;

constexpr uint64_t kPowersOfTen[] = {1ull,
                                     10ull,
                                     100ull,
                                     1000ull,
                                     10000ull,
                                     100000ull,
                                     1000000ull,
                                     10000000ull,
                                     100000000ull,
                                     1000000000ull,
                                     10000000000ull,
                                     100000000000ull,
                                     1000000000000ull,
                                     10000000000000ull,
                                     100000000000000ull,
                                     1000000000000000ull,
                                     10000000000000000ull,
                                     100000000000000000ull,
                                     1000000000000000000ull,
                                     10000000000000000000ull};

// Not-a-number and the infinities, or nullptr for a finite value.
char* WriteNonFinite(char* out, Extended value) {
  if (std::isnan(value)) return digits::WriteLiteral(out, "NAN");
  if (std::isinf(value)) {
    return value < 0 ? digits::WriteLiteral(out, "-INF") : digits::WriteLiteral(out, "INF");
  }
  return nullptr;
}

// An Extended read as integers. The x87 format keeps its 64-bit mantissa with an explicit integer
// bit, so the decomposition is two loads; integer arithmetic on it then avoids the x87 rounding
// instructions, which are slow on every current processor.
constexpr bool kExtendedIsX87 = std::numeric_limits<Extended>::digits == 64;

struct Binary {
  uint64_t mantissa;
  int exponent;  // the magnitude is mantissa × 2^exponent
  bool negative;
  // Zero, a normal or a denormal number: not an infinity, a not-a-number, or an encoding the x87
  // refuses as an operand (a nonzero exponent without the integer bit).
  bool ordinary;
};

Binary Decompose(const Extended& value) {
  uint64_t mantissa = 0;
  uint16_t sign_exponent = 0;
  std::memcpy(&mantissa, &value, sizeof mantissa);
  std::memcpy(&sign_exponent, reinterpret_cast<const char*>(&value) + 8, sizeof sign_exponent);
  const int biased = sign_exponent & 0x7FFF;
  const bool integer_bit = (mantissa >> 63) != 0;
  return {mantissa, (biased == 0 ? 1 : biased) - 16383 - 63, (sign_exponent & 0x8000) != 0,
          biased != 0x7FFF && (biased == 0 || integer_bit)};
}

// An ordinary magnitude times `multiplier`, exactly: its whole part and how the fraction left
// compares with one half.
struct Scaled {
  bool fits = false;  // the whole part, plus one, fits 64 bits
  uint64_t whole = 0;
  int fraction_against_half = -1;  // -1 below, 0 equal, 1 above

  uint64_t RoundedHalfAwayFromZero() const { return whole + (fraction_against_half >= 0); }
  uint64_t RoundedHalfToEven() const {
    return whole + (fraction_against_half > 0 || (fraction_against_half == 0 && (whole & 1)));
  }
};

Scaled Scale(const Binary& b, uint64_t multiplier) {
  using u128 = unsigned __int128;
  Scaled s;
  if (b.exponent >= 0) return s;  // at least 2^63: beyond every range used here
  const int shift = -b.exponent;
  if (shift > 128) {  // the product is below 2^128, so the value is below one half
    s.fits = true;
    return s;
  }
  const u128 product = static_cast<u128>(b.mantissa) * multiplier;
  const u128 half = static_cast<u128>(1) << (shift - 1);
  const u128 whole = shift == 128 ? 0 : product >> shift;
  const u128 rest = product & ((half << 1) - 1);
  if (whole >= std::numeric_limits<uint64_t>::max()) return s;
  s.fits = true;
  s.whole = static_cast<uint64_t>(whole);
  s.fraction_against_half = rest < half ? -1 : rest == half ? 0 : 1;
  return s;
}

// Beyond the fast range the library converts; it rounds half to even, which the files have always
// shown for such values, and a value that rounds to zero loses its minus sign.
[[gnu::noinline]] char* WriteFixedByLibrary(char* out, const Extended& value, int decimals) {
  if (char* end = WriteNonFinite(out, value)) return end;
  char* const end =
      std::to_chars(out, out + kFixedRoom, value, std::chars_format::fixed, decimals).ptr;
  if (*out == '-' && std::all_of(out + 1, end, [](char c) { return c == '0' || c == '.'; })) {
    std::memmove(out, out + 1, static_cast<std::size_t>(end - out - 1));
    return end - 1;
  }
  return end;
}

// The scaled values below this are computed exactly in integers: magnitudes below 9e9 for fixed9
// and 9e16 for fixed2.
constexpr uint64_t kFastFixedLimit = 9'000'000'000'000'000'000ull;

template <int kDecimals>
char* WriteScaledFixed(char* out, uint64_t magnitude, bool negative) {
  constexpr uint64_t kScale = kPowersOfTen[kDecimals];
  *out = '-';
  out += negative && magnitude != 0 ? 1 : 0;
  out = WriteUnsigned(out, magnitude / kScale);
  *out++ = '.';
  const uint64_t fraction = magnitude % kScale;
  if constexpr (kDecimals == 2) {
    return WriteTwoDigits(out, static_cast<uint32_t>(fraction));
  } else {
    static_assert(kDecimals == 9);
    const auto nine = static_cast<uint32_t>(fraction);
    out = digits::WriteThreeDigits(out, nine / 1'000'000);
    out = digits::WriteThreeDigits(out, nine / 1000 % 1000);
    return digits::WriteThreeDigits(out, nine % 1000);
  }
}

// Fixed notation with `kDecimals` decimals, rounded half away from zero.
template <int kDecimals>
char* WriteFixed(char* out, const Extended& value) {
  constexpr uint64_t kScale = kPowersOfTen[kDecimals];
  if constexpr (!kExtendedIsX87) {
    // Without the x87 layout: the scaled product in floating point within the fast range.
    const Extended magnitude = std::fabs(value);
    if (std::isfinite(value) && magnitude < static_cast<Extended>(kFastFixedLimit / kScale)) {
      return WriteScaledFixed<kDecimals>(out, static_cast<uint64_t>(magnitude * kScale + 0.5L),
                                         value < 0);
    }
    return WriteFixedByLibrary(out, value, kDecimals);
  }
  const Binary b = Decompose(value);
  if (!b.ordinary) return WriteFixedByLibrary(out, value, kDecimals);
  // The common case, a magnitude below 2^kSmall (within the fast range): the product is below
  // 2^94, and floor(product / 2^shift + 1/2), the rounding half away from zero, is one shift
  // less, one added and one shift more.
  constexpr int kSmall = kDecimals == 9 ? 33 : 56;
  if (b.exponent + 63 < kSmall) {
    const int shift = -b.exponent;
    uint64_t magnitude = 0;
    if (shift <= 96) {
      const auto product = static_cast<unsigned __int128>(b.mantissa) * kScale;
      magnitude = (static_cast<uint64_t>(product >> (shift - 1)) + 1) >> 1;
    }
    return WriteScaledFixed<kDecimals>(out, magnitude, b.negative);
  }
  const Scaled s = Scale(b, kScale);
  if (!s.fits || s.whole >= kFastFixedLimit) return WriteFixedByLibrary(out, value, kDecimals);
  return WriteScaledFixed<kDecimals>(out, s.RoundedHalfAwayFromZero(), b.negative);
}

// A nonzero magnitude's first fifteen significant digits, correctly rounded, as an integer from
// 10^14 to 10^15 - 1, and the decimal exponent of the first digit.
struct FifteenDigits {
  uint64_t mantissa;
  int exponent;
};

// Exact but slow: the library converts through multi-precision arithmetic.
[[gnu::noinline]] FifteenDigits FifteenDigitsByLibrary(Extended value) {
  char buffer[64];
  const char* const end =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14).ptr;
  FifteenDigits d{0, 0};
  int count = 0;
  const char* p = buffer;
  for (; p < end && *p != 'e' && count < 15; ++p) {
    if (*p >= '0' && *p <= '9') {
      d.mantissa = d.mantissa * 10 + static_cast<uint64_t>(*p - '0');
      ++count;
    }
  }
  for (; count < 15; ++count) d.mantissa *= 10;
  while (p < end && *p != 'e') ++p;
  if (p < end) std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, d.exponent);
  return d;
}

// The same for a normal magnitude from 10^-5 to 10^15, many times faster and just as exact: the
// value times 10^(14 - exponent) in 128-bit integers, rounded half to even as the library does.
// False outside that range.
bool FifteenDigitsFast(const Binary& b, FifteenDigits& d) {
  if constexpr (!kExtendedIsX87) return false;
  // The magnitude lies in [2^p, 2^(p+1)), so its decimal exponent is floor(p log10 2) or one more;
  // 78913 / 2^18 is log10 2 closely enough for these p.
  const int p = b.exponent + 63;
  if (p < -17 || p > 49) return false;
  int exponent = std::max((p * 78913) >> 18, -5);
  Scaled s = Scale(b, kPowersOfTen[14 - exponent]);
  if (s.fits && s.whole >= kPowersOfTen[15] && exponent < 14) {
    ++exponent;
    s = Scale(b, kPowersOfTen[14 - exponent]);
  }
  if (!s.fits || s.whole < kPowersOfTen[14] || s.whole >= kPowersOfTen[15]) return false;
  d = {s.RoundedHalfToEven(), exponent};
  if (d.mantissa == kPowersOfTen[15]) d = {kPowersOfTen[14], exponent + 1};  // rounded up to 10^15
  return true;
}

char* WriteGeneralDigits(char* out, bool negative, FifteenDigits d) {
  // The digits as text at digits[0..15) of a buffer that the 16-byte copies may read beyond.
  char buffer[32];
  const auto high = static_cast<uint32_t>(d.mantissa / 100'000'000);  // seven digits
  const auto low = static_cast<uint32_t>(d.mantissa % 100'000'000);
  const uint64_t high_values = digits::EightDigitValues(high);
  const uint64_t low_values = digits::EightDigitValues(low);
  digits::StoreWord(buffer, high_values | digits::kAsciiZeros);
  digits::StoreWord(buffer + 8, low_values | digits::kAsciiZeros);
  digits::StoreWord(buffer + 16, digits::kAsciiZeros);
  digits::StoreWord(buffer + 24, digits::kAsciiZeros);
  const char* const text = buffer + 1;
  // Trailing zero digits are the zero bytes at the words' high ends.
  const int trailing_zeros = low != 0 ? std::countl_zero(low_values) / 8
                                      : 8 + std::countl_zero(high_values) / 8;
  const int count = 15 - trailing_zeros;
  const int exponent = d.exponent;

  *out = '-';
  out += negative ? 1 : 0;
  if (exponent < -5 || exponent >= 15) {
    *out++ = text[0];
    if (count > 1) {
      *out++ = '.';
      out = CopyShort(out, text + 1, count - 1);
    }
    *out++ = 'E';
    return digits::WriteSigned(out, exponent);
  }
  if (exponent < 0) {
    out = digits::WriteLiteral(out, "0.");
    digits::StoreWord(out, digits::kAsciiZeros);
    out += -exponent - 1;
    return CopyShort(out, text, count);
  }
  // Digits past `count` are zeros: an integer takes them as they are.
  const int integer_digits = exponent + 1;
  out = CopyShort(out, text, integer_digits);
  if (count <= integer_digits) return out;
  *out++ = '.';
  return CopyShort(out, text + integer_digits, count - integer_digits);
}

[[gnu::noinline]] char* WriteGeneralByLibrary(char* out, Extended value) {
  if (char* end = WriteNonFinite(out, value)) return end;
  if (value == 0) {
    *out = '0';
    return out + 1;
  }
  return WriteGeneralDigits(out, value < 0, FifteenDigitsByLibrary(value));
}

template <std::size_t kRoom, typename Write>
void AppendWith(std::string& out, Write write) {
  char buffer[kRoom];
  out.append(buffer, write(buffer));
}

}  // namespace

void AppendInteger(std::string& out, int64_t value) {
  AppendWith<kFieldRoom>(out, [value](char* p) { return WriteInteger(p, value); });
}

std::string FormatInteger(int64_t value) {
  std::string text;
  AppendInteger(text, value);
  return text;
}

char* WriteFixed9(char* out, const Extended& value) {
  return WriteFixed<9>(out, value);
}

void AppendFixed9(std::string& out, Extended value) {
  AppendWith<kFixedRoom>(out, [&value](char* p) { return WriteFixed9(p, value); });
}

std::string FormatFixed9(Extended value) {
  std::string text;
  AppendFixed9(text, value);
  return text;
}

char* WriteFixed2(char* out, const Extended& value) {
  return WriteFixed<2>(out, value);
}

void AppendFixed2(std::string& out, Extended value) {
  AppendWith<kFixedRoom>(out, [&value](char* p) { return WriteFixed2(p, value); });
}

std::string FormatFixed2(Extended value) {
  std::string text;
  AppendFixed2(text, value);
  return text;
}

// Rounded to 15 significant digits once; the notation is chosen from the rounded value.
char* WriteGeneral(char* out, const Extended& value) {
  const Binary b = Decompose(value);
  if (!b.ordinary || !kExtendedIsX87) return WriteGeneralByLibrary(out, value);
  if (b.mantissa == 0) {
    *out = '0';
    return out + 1;
  }
  FifteenDigits d;
  if (!FifteenDigitsFast(b, d)) d = FifteenDigitsByLibrary(value);
  return WriteGeneralDigits(out, b.negative, d);
}

void AppendGeneral(std::string& out, Extended value) {
  AppendWith<kFieldRoom>(out, [&value](char* p) { return WriteGeneral(p, value); });
}

std::string FormatGeneral(Extended value) {
  std::string text;
  AppendGeneral(text, value);
  return text;
}

DateTimeParts SplitDateTime(DateTime value) {
  if (!std::isfinite(value)) return {};
  if (value >= 0) {
    const auto total = static_cast<int64_t>(std::llround(value * kMillisecondsPerDay));
    return {total / kMillisecondsPerDay, static_cast<uint32_t>(total % kMillisecondsPerDay)};
  }
  const double days = std::trunc(value);
  auto milliseconds = static_cast<int64_t>(std::llround((days - value) * kMillisecondsPerDay));
  if (milliseconds >= kMillisecondsPerDay) milliseconds = kMillisecondsPerDay - 1;
  return {static_cast<int64_t>(days), static_cast<uint32_t>(milliseconds)};
}

char* WriteClockTime(char* out, uint32_t milliseconds) {
  const uint32_t seconds = milliseconds / 1000;
  out = digits::WriteUpToEightDigits(out, seconds / 3600);
  *out++ = ':';
  out = WriteTwoDigits(out, seconds / 60 % 60);
  *out++ = ':';
  out = WriteTwoDigits(out, seconds % 60);
  *out++ = '.';
  const uint32_t fraction = milliseconds % 1000;
  *out++ = static_cast<char>('0' + fraction / 100);
  return WriteTwoDigits(out, fraction % 100);
}

void AppendClockTime(std::string& out, uint32_t milliseconds) {
  AppendWith<kFieldRoom>(out, [milliseconds](char* p) { return WriteClockTime(p, milliseconds); });
}

std::string FormatClockTime(uint32_t milliseconds) {
  std::string text;
  AppendClockTime(text, milliseconds);
  return text;
}

char* WriteClock(char* out, DateTime value) {
  return WriteClockTime(out, SplitDateTime(value).milliseconds);
}

void AppendClock(std::string& out, DateTime value) {
  AppendWith<kFieldRoom>(out, [value](char* p) { return WriteClock(p, value); });
}

std::string FormatClock(DateTime value) {
  std::string text;
  AppendClock(text, value);
  return text;
}

}  // namespace dualtask
