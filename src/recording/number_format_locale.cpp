// The forms that involve the locale or a calendar: dates, and the operator dialog's numbers.

#include <langinfo.h>

#include <charconv>
#include <clocale>
#include <cstring>
#include <string>
#include <system_error>

#include "core/integer_text.h"
#include "recording/number_format.h"

namespace dualtask {
namespace {

// The month runs from 1 to 12 and the day from 1 to 31; the year may be zero or negative.
struct CivilDate {
  int64_t year;
  int month;
  int day;
};

// Days since 1899-12-30 to a proleptic Gregorian date.
CivilDate CivilFromDays(int64_t days) {
  // The second constant moves day 0 to 0000-03-01: with years that start in March, a leap day
  // comes last and shifts no other month.
  int64_t z = days - 25569 + 719468;  // 1899-12-30 is 25,569 days before 1970-01-01
  // Integer division truncates toward zero, so a negative z is lowered first to round down; doe
  // then stays within 0 to 146096.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes the leap days out of doe so that dividing by 365 gives the year of the cycle, 0 to 399.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0. For days = 0, z is 693899, era 4, yoe 299, doy 304 and mp 9: 30
  // December 1899.
  const int64_t mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February (mp 10 and 11) end the March-based year, so they belong to the next
  // calendar year.
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

// `value` with at least `width` digits.
void AppendDigits(std::string& out, uint64_t value, std::size_t width) {
  char buffer[kFieldRoom];
  const std::size_t length =
      static_cast<std::size_t>(digits::WriteUnsigned(buffer, value) - buffer);
  if (length < width) out.append(width - length, '0');
  out.append(buffer, length);
}

// The sign goes out before the padding, so year -5 becomes "-0005".
void AppendYear(std::string& out, int64_t year) {
  if (year < 0) {
    out.push_back('-');
    year = -year;
  }
  AppendDigits(out, static_cast<uint64_t>(year), 4);
}

// A null name counts as plain, and the "C." prefix takes in names such as "C.UTF-8".
bool IsPlainCLocale(const char* name) {
  if (name == nullptr) return true;
  return std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0 ||
         std::strncmp(name, "C.", 2) == 0;
}

[[noreturn]] void ThrowNotAFloat(std::string_view text) {
  throw ConvertError("'" + std::string(text) + "' is not a valid floating point value");
}

}  // namespace

std::string FormatDate(DateTime value, std::string_view pattern) {
  const CivilDate date = CivilFromDays(SplitDateTime(value).days);
  std::string text;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      text.push_back(pattern[i]);
      continue;
    }
    // A '%' that ends the pattern yields '\0' and so reaches the default case.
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
      // Both write the full year: "%d-%m-%y" gives "30-12-1899" for day 0.
      case 'y':
      case 'Y':
        AppendYear(text, date.year);
        break;
      case '%':
        text.push_back('%');
        break;
      default:
        // One unsupported conversion drops the text built so far and formats the whole date anew.
        // The recursion ends there, as that pattern holds only conversions handled above.
        return FormatDate(value, "%Y-%m-%d");
    }
  }
  return text;
}

std::string ShortDatePattern() {
  // With nullptr, setlocale only reports the current locale and changes nothing.
  if (IsPlainCLocale(std::setlocale(LC_TIME, nullptr))) return "%Y-%m-%d";
  const char* pattern = nl_langinfo(D_FMT);
  if (pattern == nullptr || *pattern == '\0') return "%Y-%m-%d";
  return pattern;
}

std::string FormatShortDate(DateTime value) {
  return FormatDate(value, ShortDatePattern());
}

std::string FloatToStr(double value) {
  const char* locale_point = std::localeconv()->decimal_point;
  const std::string_view point =
      locale_point != nullptr && *locale_point != '\0' ? locale_point : ".";
  std::string text = FormatGeneral(value);
  // The general format writes at most one ".", and only as the decimal separator.
  if (const std::size_t at = text.find('.'); at != std::string::npos && point != ".") {
    // The locale's separator may be longer than one byte, hence a replace and not a character
    // assignment.
    text.replace(at, 1, point);
  }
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
  // The sign is kept out of `number` because from_chars refuses a leading '+'; it is applied to
  // the result.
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
  // Digits on one side of the separator are enough, so "5." passes where the separator is "."; a
  // lone separator does not.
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
  // Grouping separators and inner spaces end up here, as does "2.5" where the separator is ",".
  if (i != end) ThrowNotAFloat(text);

  double value = 0;
  const auto [last, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  // A well-formed number outside the range of double, such as "1e999", is refused here too.
  if (ec != std::errc() || last != number.data() + number.size()) ThrowNotAFloat(text);
  return negative ? -value : value;
}

}  // namespace dualtask
