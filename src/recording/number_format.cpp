#include "recording/number_format.h"

#include <langinfo.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstring>
#include <system_error>

#include "app/integer_text.h"

namespace dualtask {
namespace {

constexpr int64_t kMillisecondsPerDay = 86'400'000;

void AppendDigits(std::string& out, uint64_t value, int width) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;
  for (int pad = width - static_cast<int>(end - buffer); pad > 0; --pad) out.push_back('0');
  out.append(buffer, end);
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

// Fixed notation with `decimals` decimals. Within the range where value × 10^decimals fits 63 bits
// the extended product is exact enough to round directly, which is several times faster than the
// library's exact conversion; outside it the library does the work.
void AppendFixed(std::string& out, Extended value, int decimals, uint64_t scale, Extended limit) {
  if (AppendNonFinite(out, value)) return;
  if (std::fabs(value) < limit) {
    const long long scaled = std::llroundl(value * static_cast<Extended>(scale));
    const uint64_t magnitude = scaled < 0 ? static_cast<uint64_t>(-scaled) : scaled;
    if (scaled < 0) out.push_back('-');
    AppendDigits(out, magnitude / scale, 1);
    out.push_back('.');
    AppendDigits(out, magnitude % scale, decimals);
    return;
  }
  char buffer[5000];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                                 decimals);
  (void)ec;
  out.append(buffer, end);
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

// The general format with `point` as the decimal separator.
void AppendGeneralWith(std::string& out, Extended value, std::string_view point) {
  if (AppendNonFinite(out, value)) return;
  if (value == 0) {
    out.push_back('0');
    return;
  }
  // Round to 15 significant digits once; the notation is chosen from the rounded value.
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value,
                                 std::chars_format::scientific, 14);
  (void)ec;
  const char* p = buffer;
  const bool negative = *p == '-';
  if (negative) ++p;
  char digits[15];
  int count = 0;
  for (; p < end && *p != 'e'; ++p) {
    if (*p != '.') digits[count++] = *p;
  }
  int exponent = 0;
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exponent);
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
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;
  out.append(buffer, end);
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

void AppendFixed2(std::string& out, Extended value) { AppendFixed(out, value, 2, 100ull, 9e16L); }

std::string FormatFixed2(Extended value) {
  std::string text;
  AppendFixed2(text, value);
  return text;
}

void AppendGeneral(std::string& out, Extended value) { AppendGeneralWith(out, value, "."); }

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

std::string FormatShortDate(DateTime value) { return FormatDate(value, ShortDatePattern()); }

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
