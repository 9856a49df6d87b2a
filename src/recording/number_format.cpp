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
  uint16_t sign_exponent;

  int biased_exponent() const { return sign_exponent & 0x7FFF; }
  bool negative() const { return (sign_exponent & 0x8000) != 0; }
  // The magnitude is mantissa × 2^exponent().
  int exponent() const { return std::max(biased_exponent(), 1) - 16383 - 63; }
  // Zero, a normal or a denormal number: not an infinity, a not-a-number, or an encoding the x87
  // refuses as an operand (a nonzero exponent without the integer bit).
  bool ordinary() const {
    return biased_exponent() != 0x7FFF && (biased_exponent() == 0 || (mantissa >> 63) != 0);
  }
};

Binary Decompose(const Extended& value) {
  Binary b{};
  std::memcpy(&b.mantissa, &value, sizeof b.mantissa);
  std::memcpy(&b.sign_exponent, reinterpret_cast<const char*>(&value) + 8, sizeof b.sign_exponent);
  return b;
}

// An ordinary magnitude times 10^k, exactly: its whole part and how the fraction left compares
// with one half.
struct Scaled {
  bool fits = false;  // the whole part, plus one, fits 64 bits
  uint64_t whole = 0;
  int fraction_against_half = -1;  // -1 below, 0 equal, 1 above
  bool fraction_is_zero = false;

  uint64_t RoundedHalfAwayFromZero() const { return whole + (fraction_against_half >= 0); }
  uint64_t RoundedHalfToEven() const {
    return whole + (fraction_against_half > 0 || (fraction_against_half == 0 && (whole & 1)));
  }
};

using u128 = unsigned __int128;

constexpr int kMaximumScale = 55;  // 5^55 is the largest power of five below 2^128

struct PowersOfFive {
  u128 values[kMaximumScale + 1];
};

constexpr PowersOfFive MakePowersOfFive() {
  PowersOfFive powers{};
  u128 power = 1;
  for (int k = 0; k <= kMaximumScale; ++k, power *= 5) powers.values[k] = power;
  return powers;
}

constexpr PowersOfFive kPowersOfFive = MakePowersOfFive();

// value × 10^k = mantissa × 5^k × 2^(exponent + k): a product of at most 192 bits, of which the
// bits above `shift` are the whole part. Does not fit when the whole part needs more than 64 bits
// or the shift is outside 1..191.
Scaled ScaleByPowerOfTen(const Binary& b, int k) {
  Scaled s;
  const int shift = -(b.exponent() + k);
  if (k < 0 || k > kMaximumScale || shift < 1 || shift > 191) return s;
  if (k <= 19 && shift + k < 128) {
    // The common case: 10^k fits 64 bits and the product mantissa × 10^k is below 2^128.
    const u128 product = static_cast<u128>(b.mantissa) * kPowersOfTen[k];
    const int product_shift = shift + k;
    const u128 whole = product >> product_shift;
    if (whole >= std::numeric_limits<uint64_t>::max()) return s;
    const u128 half = static_cast<u128>(1) << (product_shift - 1);
    const u128 rest = product & ((half << 1) - 1);
    s.fits = true;
    s.whole = static_cast<uint64_t>(whole);
    s.fraction_against_half = rest < half ? -1 : rest == half ? 0 : 1;
    s.fraction_is_zero = rest == 0;
    return s;
  }
  const u128 five = kPowersOfFive.values[k];
  const u128 low = static_cast<u128>(b.mantissa) * static_cast<uint64_t>(five);
  const u128 high = static_cast<u128>(b.mantissa) * static_cast<uint64_t>(five >> 64) + (low >> 64);
  // Least significant first, with zero limbs above for the reads past the product.
  const uint64_t limbs[5] = {static_cast<uint64_t>(low), static_cast<uint64_t>(high),
                             static_cast<uint64_t>(high >> 64), 0, 0};

  const int word = shift / 64;
  const int bit = shift % 64;
  const uint64_t above = bit == 0 ? limbs[word + 1] : limbs[word + 1] >> bit;
  if (above != 0 || limbs[word + 2] != 0) return s;
  s.whole = limbs[word] >> bit | (bit == 0 ? 0 : limbs[word + 1] << (64 - bit));
  if (s.whole == std::numeric_limits<uint64_t>::max()) return s;
  s.fits = true;

  // The fraction's first bit is the half; any bit below it makes the fraction more than half.
  const int half_word = (shift - 1) / 64;
  const int half_bit = (shift - 1) % 64;
  bool below_half_bit = (limbs[half_word] & ((uint64_t{1} << half_bit) - 1)) != 0;
  for (int i = 0; i < half_word; ++i) below_half_bit |= limbs[i] != 0;
  if (((limbs[half_word] >> half_bit) & 1) == 0) {
    s.fraction_against_half = -1;
    s.fraction_is_zero = !below_half_bit;
  } else {
    s.fraction_against_half = below_half_bit ? 1 : 0;
  }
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

// `whole`, the decimal point and `units` (below 10^kDecimals) zero-padded to kDecimals digits.
template <int kDecimals>
[[gnu::always_inline]] inline char* WriteFixedParts(char* out, uint64_t whole, uint64_t units,
                                                    bool negative) {
  // A value that rounds to zero has no minus sign.
  *out = '-';
  out += negative && (whole | units) != 0 ? 1 : 0;
  out = WriteUnsigned(out, whole);
  *out++ = '.';
  if constexpr (kDecimals == 2) {
    return WriteTwoDigits(out, static_cast<uint32_t>(units));
  } else {
    static_assert(kDecimals == 9);
    const auto nine = static_cast<uint32_t>(units);
    out = digits::WriteThreeDigits(out, nine / 1'000'000);
    out = digits::WriteThreeDigits(out, nine / 1000 % 1000);
    return digits::WriteThreeDigits(out, nine % 1000);
  }
}

template <int kDecimals>
char* WriteScaledFixed(char* out, uint64_t magnitude, bool negative) {
  constexpr uint64_t kScale = kPowersOfTen[kDecimals];
  return WriteFixedParts<kDecimals>(out, magnitude / kScale, magnitude % kScale, negative);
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
  // Magnitudes from 1 to 2^kSmall (within the fast range), the common case: the integer part
  // and the binary fraction are the mantissa's two ends, and the fraction times 10^kDecimals,
  // plus one half, has the rounded decimals in its upper 64 bits.
  constexpr int kSmall = kDecimals == 9 ? 33 : 56;
  const int whole_bits = b.exponent() + 64;
  const bool integer_bit = (b.mantissa >> 63) != 0;  // the only test of ordinary() left here
  if (whole_bits >= 1 && whole_bits <= kSmall && integer_bit) {
    uint64_t whole = b.mantissa >> (64 - whole_bits);
    const uint64_t fraction = b.mantissa << whole_bits;
    const u128 scaled = static_cast<u128>(fraction) * kScale + (static_cast<u128>(1) << 63);
    uint64_t units = static_cast<uint64_t>(scaled >> 64);
    if (units == kScale) {  // rounded up into the integer part
      whole += 1;
      units = 0;
    }
    return WriteFixedParts<kDecimals>(out, whole, units, b.negative());
  }
  if (!b.ordinary()) return WriteFixedByLibrary(out, value, kDecimals);
  // Below one: the product is below 2^94, and floor(product / 2^shift + 1/2), the rounding half
  // away from zero, is one shift less, one added and one shift more.
  if (whole_bits < 1) {
    const int shift = -b.exponent();
    uint64_t magnitude = 0;
    if (shift <= 96) {
      const u128 product = static_cast<u128>(b.mantissa) * kScale;
      magnitude = (static_cast<uint64_t>(product >> (shift - 1)) + 1) >> 1;
    }
    return WriteScaledFixed<kDecimals>(out, magnitude, b.negative());
  }
  const Scaled s = ScaleByPowerOfTen(b, kDecimals);
  if (!s.fits || s.whole >= kFastFixedLimit) return WriteFixedByLibrary(out, value, kDecimals);
  return WriteScaledFixed<kDecimals>(out, s.RoundedHalfAwayFromZero(), b.negative());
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

// The same for a normal magnitude from 10^-41 to 10^15, many times faster and just as exact: the
// value times 10^(14 - exponent) in integers, rounded half to even as the library does. False
// outside that range.
bool FifteenDigitsFast(const Binary& b, FifteenDigits& d) {
  if constexpr (!kExtendedIsX87) return false;
  // The magnitude lies in [2^p, 2^(p+1)), so its decimal exponent is floor(p log10 2) or one more;
  // 78913 / 2^18 is log10 2 closely enough for these p.
  const int p = b.exponent() + 63;
  if (p < -137 || p > 49) return false;
  int exponent = std::max((p * 78913) >> 18, 14 - kMaximumScale);
  Scaled s = ScaleByPowerOfTen(b, 14 - exponent);
  if (s.fits && s.whole >= kPowersOfTen[15]) {
    // One digit too many: a tenth of the scaled value, whose fraction is the dropped digit
    // followed by the old fraction.
    const auto dropped = static_cast<int>(s.whole % 10);
    s.whole /= 10;
    if (dropped != 5) {
      s.fraction_against_half = dropped < 5 ? -1 : 1;
    } else {
      s.fraction_against_half = s.fraction_is_zero ? 0 : 1;
    }
    ++exponent;
  }
  if (!s.fits || exponent > 14 || s.whole < kPowersOfTen[14] || s.whole >= kPowersOfTen[15]) {
    return false;
  }
  d = {s.RoundedHalfToEven(), exponent};
  if (d.mantissa == kPowersOfTen[15]) d = {kPowersOfTen[14], exponent + 1};  // rounded up to 10^15
  return true;
}

void StoreText(char* out, u128 text) {
  std::memcpy(out, &text, sizeof text);
}

char* WriteGeneralDigits(char* out, bool negative, FifteenDigits d) {
  // The fifteen digits as text in the bytes of one 128-bit word, the first in the lowest byte,
  // zeros above: the digits are placed with shifts and 16-byte stores, and the "copies" never
  // read back what was just stored, which would stall the processor.
  const auto high = static_cast<uint32_t>(d.mantissa / 100'000'000);  // seven digits
  const auto low = static_cast<uint32_t>(d.mantissa % 100'000'000);
  const uint64_t high_values = digits::EightDigitValues(high);
  const uint64_t low_values = digits::EightDigitValues(low);
  const u128 text = (static_cast<u128>(low_values | digits::kAsciiZeros) << 64 |
                     (high_values | digits::kAsciiZeros)) >>
                    8;
  // Trailing zero digits are the zero bytes at the words' high ends.
  const int trailing_zeros =
      low != 0 ? std::countl_zero(low_values) / 8 : 8 + std::countl_zero(high_values) / 8;
  const int count = 15 - trailing_zeros;
  const int exponent = d.exponent;

  *out = '-';
  out += negative ? 1 : 0;
  if (exponent < -5 || exponent >= 15) {
    *out++ = static_cast<char>(text);
    if (count > 1) {
      *out++ = '.';
      StoreText(out, text >> 8);
      out += count - 1;
    }
    *out++ = 'E';
    return digits::WriteSigned(out, exponent);
  }
  if (exponent < 0) {
    out = digits::WriteLiteral(out, "0.");
    digits::StoreWord(out, digits::kAsciiZeros);
    out += -exponent - 1;
    StoreText(out, text);
    return out + count;
  }
  // Digits past `count` are zeros: an integer takes them as they are.
  const int integer_digits = exponent + 1;
  StoreText(out, text);
  out += integer_digits;
  if (count <= integer_digits) return out;
  *out++ = '.';
  StoreText(out, text >> (8 * integer_digits));
  return out + count - integer_digits;
}

[[gnu::noinline]] char* WriteGeneralByLibrary(char* out, Extended value) {
  if (char* end = WriteNonFinite(out, value)) return end;
  if (value == 0) {
    *out = '0';
    return out + 1;
  }
  return WriteGeneralDigits(out, value < 0, FifteenDigitsByLibrary(value));
}

// llround of a value that is not negative, without the library call where the value is small
// enough: the fraction of a double is exact, so comparing it with one half rounds exactly.
int64_t RoundHalfAwayFromZero(double value) {
  if (!(value < 0x1p62)) return std::llround(value);
  const auto whole = static_cast<int64_t>(value);
  return whole + (value - static_cast<double>(whole) >= 0.5 ? 1 : 0);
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
  if (!b.ordinary() || !kExtendedIsX87) return WriteGeneralByLibrary(out, value);
  if (b.mantissa == 0) {
    *out = '0';
    return out + 1;
  }
  FifteenDigits d;
  if (!FifteenDigitsFast(b, d)) d = FifteenDigitsByLibrary(value);
  return WriteGeneralDigits(out, b.negative(), d);
}

void AppendGeneral(std::string& out, Extended value) {
  AppendWith<kFieldRoom>(out, [&value](char* p) { return WriteGeneral(p, value); });
}

std::string FormatGeneral(Extended value) {
  std::string text;
  AppendGeneral(text, value);
  return text;
}

int64_t FloorToInteger(const Extended& value) {
  const Binary b = Decompose(value);
  if (!kExtendedIsX87 || !b.ordinary() || b.exponent() + 63 >= 62) {
    return static_cast<int64_t>(std::floor(value));
  }
  const int shift = -b.exponent();  // at least 2
  const uint64_t whole = shift < 64 ? b.mantissa >> shift : 0;
  const bool has_fraction = shift < 64 ? (b.mantissa << (64 - shift)) != 0 : b.mantissa != 0;
  const auto magnitude = static_cast<int64_t>(whole);
  return b.negative() ? -magnitude - (has_fraction ? 1 : 0) : magnitude;
}

DateTimeParts SplitDateTime(DateTime value) {
  if (!std::isfinite(value)) return {};
  if (value >= 0) {
    const int64_t total = RoundHalfAwayFromZero(value * kMillisecondsPerDay);
    return {total / kMillisecondsPerDay, static_cast<uint32_t>(total % kMillisecondsPerDay)};
  }
  const double days = std::trunc(value);
  auto milliseconds = RoundHalfAwayFromZero((days - value) * kMillisecondsPerDay);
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
