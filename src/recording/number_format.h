#pragma once

// The one place where numbers, dates and clock times become text. Result files and the operator log
// always use "." as the decimal separator, whatever the locale: these formatters never consult the
// C or C++ locale, except FloatToStr/StrToFloat, which exist for the operator's dialog and follow
// the locale on purpose, and the short date, which takes its field order from LC_TIME.
//
// Three forms of each: Write* writes into a caller's buffer and returns the end of the text, for
// the result files' hot loops; Append* adds to a string; Format* returns a new string.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/extended.h"
#include "recording/decimal_digits.h"
#include "recording/event_list.h"

namespace dualtask {

// The room a Write* form needs at `out`: it may store scratch bytes past the end it returns.
inline constexpr std::size_t kFieldRoom = 64;
// The fixed formats need more: the largest Extended has 4,933 integer digits.
inline constexpr std::size_t kFixedRoom = 5000;

// integer: decimal, "-" for negatives, no leading zeros or blanks.
inline char* WriteInteger(char* out, int64_t value) {
  return digits::WriteSigned(out, value);
}
void AppendInteger(std::string& out, int64_t value);
std::string FormatInteger(int64_t value);

// fixed9 ("0.000000000") and fixed2 ("#0.00"): exactly nine or two decimals and at least one
// integer digit, rounded half away from zero. A value that rounds to zero has no minus sign.
// The Write* forms take the value by reference: they read its bytes as integers, and an x87 copy
// would cost more than the rest of the conversion. They need kFixedRoom.
char* WriteFixed9(char* out, const Extended& value);
char* WriteFixed2(char* out, const Extended& value);
void AppendFixed9(std::string& out, Extended value);
std::string FormatFixed9(Extended value);
void AppendFixed2(std::string& out, Extended value);
std::string FormatFixed2(Extended value);

// general: rounded to at most 15 significant digits, trailing zeros and a bare decimal point
// dropped. Fixed notation when the rounded magnitude is at least 0.00001 and has at most 15 integer
// digits; otherwise scientific as mantissa, "E", an exponent without "+" and without leading zeros:
// 1.5E-6, -2.25E-10, 1E20. Zero is "0"; not-a-number "NAN", infinities "INF" and "-INF".
char* WriteGeneral(char* out, const Extended& value);
void AppendGeneral(std::string& out, Extended value);
std::string FormatGeneral(Extended value);

// floor(value) as an integer, for a value within 2^62 either way, without the x87 rounding-mode
// switches that std::floor and the conversion cost; beyond that, what they give.
int64_t FloorToInteger(const Extended& value);

// A date-time split into whole days since 1899-12-30 and milliseconds since midnight. The whole
// value is rounded to the millisecond first, so 23:59:59.9996 becomes 0:00:00.000 of the next day
// rather than a 24th hour. Before 1899-12-30 (negative values) the fraction's magnitude is the
// time.
struct DateTimeParts {
  int64_t days = 0;
  uint32_t milliseconds = 0;  // 0 .. 86,399,999
};
DateTimeParts SplitDateTime(DateTime value);

// clock: H:MM:SS.mmm from the milliseconds since midnight (9:05:03.042). Values of a day or more
// keep counting hours.
char* WriteClockTime(char* out, uint32_t milliseconds);
void AppendClockTime(std::string& out, uint32_t milliseconds);
std::string FormatClockTime(uint32_t milliseconds);
// The clock of a date-time's time of day.
char* WriteClock(char* out, DateTime value);
void AppendClock(std::string& out, DateTime value);
std::string FormatClock(DateTime value);

// The short date. `pattern` is a strftime-style date format whose conversions %d (day, two
// digits), %e (day without leading zero), %m (month, two digits), %y and %Y (year, always four
// digits: two-digit years are ambiguous in files kept for years) and %% are understood; any other
// conversion makes the date fall back to the ISO form yyyy-mm-dd.
std::string FormatDate(DateTime value, std::string_view pattern);
// The system's short date format: the date format of the LC_TIME locale in force (nl_NL gives
// "%d-%m-%y", written 31-12-2024), or "%Y-%m-%d" under the C and POSIX locales, whose
// month-first two-digit-year form nobody chose.
std::string ShortDatePattern();
std::string FormatShortDate(DateTime value);

// For the operator's dialog: the general format with the decimal separator of the LC_NUMERIC locale
// in force, and its inverse. StrToFloat accepts blanks around the text, an optional sign, digits
// with at most one locale decimal separator and an optional exponent ("E" or "e", optional sign,
// digits); anything else, or a value out of the double range, throws ConvertError
// "'<text>' is not a valid floating point value".
std::string FloatToStr(double value);
double StrToFloat(std::string_view text);

}  // namespace dualtask
