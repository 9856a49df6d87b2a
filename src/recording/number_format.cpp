#include "recording/number_format.h"

#include <langinfo.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "app/integer_text.h"

namespace dualtask {
namespace {

constexpr int64_t kMillisecondsPerDay = 86'400'000;

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes `value` with at least `width` digits so that it ends just before `end`; returns its start.
char* WriteDigitsBackwards(char* end, uint64_t value, int width) {
  char* p = end;
  while (value >= 100) {
    const auto pair = static_cast<unsigned>(value % 100) * 2;
    value /= 100;
    *--p = kDigitPairs[pair + 1];
    *--p = kDigitPairs[pair];
  }
  if (value >= 10) {
    const auto pair = static_cast<unsigned>(value) * 2;
    *--p = kDigitPairs[pair + 1];
    *--p = kDigitPairs[pair];
  } else {
    *--p = static_cast<char>('0' + value);
  }
  while (end - p < width) *--p = '0';
  return p;
}

void AppendDigits(std::string& out, uint64_t value, int width) {
  char buffer[24];
  char* const end = buffer + sizeof buffer;
  out.append(WriteDigitsBackwards(end, value, width), end);
}

bool AppendNonFinite(std::string& out, Extended value) {
  if (std::isnan(value)) {
    out += "NAN";
    return true;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-INF" : "INF";
    return true;
  }
  return false;
}

// An extended value as mantissa × 2^exponent, exactly. The x87 format keeps its 64-bit mantissa
// with an explicit integer bit, so the decomposition is two loads; integer arithmetic on it then
// avoids the x87 rounding instructions, which are slow on every current processor.
constexpr bool kExtendedIsX87 = std::numeric_limits<Extended>::digits == 64;

struct Binary {
  uint64_t mantissa;
  int exponent;
};

Binary Decompose(Extended value) {
  uint64_t mantissa = 0;
  uint16_t sign_exponent = 0;
  std::memcpy(&mantissa, &value, sizeof mantissa);
  std::memcpy(&sign_exponent, reinterpret_cast<const char*>(&value) + 8, sizeof sign_exponent);
  return {mantissa, (sign_exponent & 0x7FFF) - 16383 - 63};
}

// mantissa × 2^exponent × multiplier, rounded to an integer: half away from zero, or half to
// even. False when the result would not fit 64 bits.
bool ScaleExactly(Binary b, uint64_t multiplier, bool half_to_even, uint64_t& result) {
  using u128 = unsigned __int128;
  const u128 product = static_cast<u128>(b.mantissa) * multiplier;
  if (b.exponent >= 0) return false;  // at least 2^63: beyond every range used here
  const int shift = -b.exponent;
  if (shift > 128) {  // the product is below 2^128, so the value is below half a unit
    result = 0;
    return true;
  }
  if (shift == 128) return false;
  const u128 whole = product >> shift;
  const u128 rest = product - (whole << shift);
  const u128 half = static_cast<u128>(1) << (shift - 1);
  if (whole >= (static_cast<u128>(1) << 64) - 1) return false;
  auto rounded = static_cast<uint64_t>(whole);
  if (rest > half || (rest == half && (!half_to_even || (rounded & 1) != 0))) ++rounded;
  result = rounded;
  return true;
}

void AppendScaledFixed(std::string& out, uint64_t magnitude, bool negative, int decimals,
                       uint64_t scale) {
  char buffer[48];
  char* const end = buffer + sizeof buffer;
  char* p = WriteDigitsBackwards(end, magnitude % scale, decimals);
  *--p = '.';
  p = WriteDigitsBackwards(p, magnitude / scale, 1);
  if (negative && magnitude != 0) *--p = '-';
  out.append(p, end);
}

[[gnu::noinline]] void AppendFixedExact(std::string& out, Extended value, int decimals) {
  char buffer[5000];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  (void)ec;
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  // A value that rounds to zero is written without its minus sign.
  if (text.front() == '-' && text.find_first_not_of("0.", 1) == std::string_view::npos) {
    text.remove_prefix(1);
  }
  out += text;
}

// Fixed notation with `decimals` decimals, rounded half away from zero. Within `limit` the
// scaled value fits 64 bits and is computed exactly in integers; beyond it the library converts.
void AppendFixed(std::string& out, Extended value, int decimals, uint64_t scale, Extended limit) {
  if (AppendNonFinite(out, value)) return;
  const Extended magnitude_value = std::fabs(value);
  if (magnitude_value < limit) {
    uint64_t magnitude = 0;
    if constexpr (kExtendedIsX87) {
      if (ScaleExactly(Decompose(magnitude_value), scale, false, magnitude)) {
        AppendScaledFixed(out, magnitude, value < 0, decimals, scale);
        return;
      }
    }
    const Extended product = magnitude_value * static_cast<Extended>(scale);
    magnitude = static_cast<uint64_t>(product + 0.5L);  // the conversion truncates
    AppendScaledFixed(out, magnitude, value < 0, decimals, scale);
    return;
  }
  AppendFixedExact(out, value, decimals);
}

struct CivilDate {
  int64_t year;
  int month;
  int day;
};

// Days since 1899-12-30 to a proleptic Gregorian date.
CivilDate CivilFromDays(int64_t days) {
  int64_t z = days - 25569 + 719468;  // 1899-12-30 is 25,569 days before 1970-01-01
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

void AppendYear(std::string& out, int64_t year) {
  if (year < 0) {
    out.push_back('-');
    year = -year;
  }
  AppendDigits(out, static_cast<uint64_t>(year), 4);
}

bool IsPlainCLocale(const char* name) {
  if (name == nullptr) return true;
  return std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0 ||
         std::strncmp(name, "C.", 2) == 0;
}

// The first 15 significant digits of `value`, correctly rounded, and its decimal exponent. Exact
// but slow: the library converts through multi-precision arithmetic.
void FifteenDigitsExact(Extended value, char* digits, int& exponent) {
  char buffer[64];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14);
  (void)ec;
  const char* p = buffer;
  if (*p == '-') ++p;
  int count = 0;
  for (; p < end && *p != 'e' && count < 15; ++p) {
    if (*p != '.') digits[count++] = *p;
  }
  while (p < end && *p != 'e') ++p;
  exponent = 0;
  if (p < end) std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exponent);
}

constexpr uint64_t kPowersOfTenInteger[] = {1ull,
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

constexpr Extended kPowersOfTen[] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,
                                     1e7L,  1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L,
                                     1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L};

// The same for a positive value in the fixed range, many times faster and just as exact:
// value × 10^(14 − exponent) is computed in 128-bit integers and rounded half to even, as the
// library does. False (leaving the value to the exact path) outside the range.
bool FifteenDigitsFast(Extended value, char* digits, int& exponent) {
  if constexpr (!kExtendedIsX87) return false;
  if (!(value >= 1e-5L && value < 1e15L)) return false;
  int e = 14;
  while (e > 0 && value < kPowersOfTen[e]) --e;
  if (e == 0 && value < 1) {
    e = -1;
    while (e > -6 && value * kPowersOfTen[-e] < 1) --e;
  }
  const int shift = 14 - e;
  if (shift < 0 || shift > 19) return false;
  uint64_t mantissa = 0;
  if (!ScaleExactly(Decompose(value), kPowersOfTenInteger[shift], true, mantissa)) return false;
  if (mantissa < 100'000'000'000'000ull) return false;  // the estimate of the exponent was off
  if (mantissa >= 1'000'000'000'000'000ull) {
    if (mantissa != 1'000'000'000'000'000ull) return false;
    mantissa /= 10;  // rounded up to the next power of ten
    ++e;
  }
  WriteDigitsBackwards(digits + 15, mantissa, 15);
  exponent = e;
  return true;
}

// The general format with `point` as the decimal separator.
void AppendGeneralWith(std::string& out, Extended value, std::string_view point) {
  if (AppendNonFinite(out, value)) return;
  if (value == 0) {
    out.push_back('0');
    return;
  }
  // Round to 15 significant digits once; the notation is chosen from the rounded value.
  const bool negative = value < 0;
  char digits[15];
  int exponent = 0;
  if (!FifteenDigitsFast(negative ? -value : value, digits, exponent)) {
    FifteenDigitsExact(value, digits, exponent);
  }
  int count = 15;
  while (count > 1 && digits[count - 1] == '0') --count;

  if (negative) out.push_back('-');
  if (exponent < -5 || exponent >= 15) {
    out.push_back(digits[0]);
    if (count > 1) {
      out += point;
      out.append(digits + 1, count - 1);
    }
    out.push_back('E');
    AppendInteger(out, exponent);
    return;
  }
  if (exponent < 0) {
    out.push_back('0');
    out += point;
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out.append(digits, count);
    return;
  }
  const int integer_digits = exponent + 1;
  if (count <= integer_digits) {
    out.append(digits, count);
    out.append(static_cast<std::size_t>(integer_digits - count), '0');
    return;
  }
  out.append(digits, integer_digits);
  out += point;
  out.append(digits + integer_digits, count - integer_digits);
}

[[noreturn]] void ThrowNotAFloat(std::string_view text) {
  throw ConvertError("'" + std::string(text) + "' is not a valid floating point value");
}

}  // namespace

void AppendInteger(std::string& out, int64_t value) {
  char buffer[24];
  char* const end = buffer + sizeof buffer;
  const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : value;
  char* p = WriteDigitsBackwards(end, magnitude, 1);
  if (value < 0) *--p = '-';
  out.append(p, end);
}

std::string FormatInteger(int64_t value) {
  std::string text;
  AppendInteger(text, value);
  return text;
}

void AppendFixed9(std::string& out, Extended value) {
  AppendFixed(out, value, 9, 1'000'000'000ull, 9e9L);
}

std::string FormatFixed9(Extended value) {
  std::string text;
  AppendFixed9(text, value);
  return text;
}

void AppendFixed2(std::string& out, Extended value) {
  AppendFixed(out, value, 2, 100ull, 9e16L);
}

std::string FormatFixed2(Extended value) {
  std::string text;
  AppendFixed2(text, value);
  return text;
}

void AppendGeneral(std::string& out, Extended value) {
  AppendGeneralWith(out, value, ".");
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

void AppendClockTime(std::string& out, uint32_t milliseconds) {
  const uint32_t seconds = milliseconds / 1000;
  AppendDigits(out, seconds / 3600, 1);
  out.push_back(':');
  AppendDigits(out, seconds / 60 % 60, 2);
  out.push_back(':');
  AppendDigits(out, seconds % 60, 2);
  out.push_back('.');
  AppendDigits(out, milliseconds % 1000, 3);
}

std::string FormatClockTime(uint32_t milliseconds) {
  std::string text;
  AppendClockTime(text, milliseconds);
  return text;
}

void AppendClock(std::string& out, DateTime value) {
  AppendClockTime(out, SplitDateTime(value).milliseconds);
}

std::string FormatClock(DateTime value) {
  std::string text;
  AppendClock(text, value);
  return text;
}

std::string FormatDate(DateTime value, std::string_view pattern) {
  const CivilDate date = CivilFromDays(SplitDateTime(value).days);
  std::string text;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      text.push_back(pattern[i]);
      continue;
    }
    const char conversion = i + 1 < pattern.size() ? pattern[++i] : '\0';
    switch (conversion) {
      case 'd':
        AppendDigits(text, static_cast<uint64_t>(date.day), 2);
        break;
      case 'e':
        AppendDigits(text, static_cast<uint64_t>(date.day), 1);
        break;
      case 'm':
        AppendDigits(text, static_cast<uint64_t>(date.month), 2);
        break;
      case 'y':
      case 'Y':
        AppendYear(text, date.year);
        break;
      case '%':
        text.push_back('%');
        break;
      default:
        return FormatDate(value, "%Y-%m-%d");
    }
  }
  return text;
}

std::string ShortDatePattern() {
  if (IsPlainCLocale(std::setlocale(LC_TIME, nullptr))) return "%Y-%m-%d";
  const char* pattern = nl_langinfo(D_FMT);
  if (pattern == nullptr || *pattern == '\0') return "%Y-%m-%d";
  return pattern;
}

std::string FormatShortDate(DateTime value) {
  return FormatDate(value, ShortDatePattern());
}

std::string FloatToStr(double value) {
  const char* point = std::localeconv()->decimal_point;
  std::string text;
  AppendGeneralWith(text, value, point != nullptr && *point != '\0' ? point : ".");
  return text;
}

double StrToFloat(std::string_view text) {
  const char* locale_point = std::localeconv()->decimal_point;
  const std::string_view point =
      locale_point != nullptr && *locale_point != '\0' ? locale_point : ".";

  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && text[begin] == ' ') ++begin;
  while (end > begin && text[end - 1] == ' ') --end;

  // Rebuild the number in the C form that from_chars reads, checking the grammar on the way.
  std::string number;
  std::size_t i = begin;
  bool negative = false;
  if (i < end && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int mantissa_digits = 0;
  bool seen_point = false;
  while (i < end) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      number.push_back(c);
      ++mantissa_digits;
      ++i;
    } else if (!seen_point && text.substr(i, point.size()) == point) {
      number.push_back('.');
      seen_point = true;
      i += point.size();
    } else {
      break;
    }
  }
  if (mantissa_digits == 0) ThrowNotAFloat(text);
  if (i < end && (text[i] == 'e' || text[i] == 'E')) {
    number.push_back('e');
    ++i;
    if (i < end && (text[i] == '+' || text[i] == '-')) number.push_back(text[i++]);
    int exponent_digits = 0;
    while (i < end && text[i] >= '0' && text[i] <= '9') {
      number.push_back(text[i++]);
      ++exponent_digits;
    }
    if (exponent_digits == 0) ThrowNotAFloat(text);
  }
  if (i != end) ThrowNotAFloat(text);

  double value = 0;
  const auto [last, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc() || last != number.data() + number.size()) ThrowNotAFloat(text);
  return negative ? -value : value;
}

}  // namespace dualtask
