/*
 * Checks how numbers, dates and times become text, and how text is read back as a number. Tables
 * of hand-picked values fix the formats and their edge cases; two reference formatters, built on
 * snprintf, then judge thousands of generated values, with fixed seeds so that a failure repeats.
 * The references need the C locale, since FixedReference searches for a decimal point. Several
 * later tests switch to a locale with a decimal comma, where the result formats must stay
 * unchanged while FloatToStr and StrToFloat follow the locale; those parts are skipped when no
 * such locale is installed.
 */
#include "recording/number_format.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "core/integer_text.h"
#include "recording/decimal_comma_locale.h"

namespace dualtask {
namespace {

struct ExtendedCase {
  Extended value;
  const char* text;
};

TEST(NumberFormat, Integer) {
  EXPECT_EQ(FormatInteger(0), "0");
  EXPECT_EQ(FormatInteger(7), "7");
  EXPECT_EQ(FormatInteger(-42), "-42");
  EXPECT_EQ(FormatInteger(4294967295LL), "4294967295");
  EXPECT_EQ(FormatInteger(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
}

TEST(NumberFormat, Fixed9) {
  // The ninth decimal is rounded: 4e-10 is less than half a unit and gives zero, 6e-10 is more and
  // gives 0.000000001.
  const ExtendedCase cases[] = {
      {0, "0.000000000"},
      {2.35L, "2.350000000"},
      {0.0000000004L, "0.000000000"},
      {0.0000000006L, "0.000000001"},
      {-0.0000000004L, "0.000000000"},  // no "-0"
      {-1.5L, "-1.500000000"},
      {123.4567890125L, "123.456789013"},
      {8999999999.999999999L, "8999999999.999999999"},
      {12345678901.5L, "12345678901.500000000"},  // beyond the fast range
      {std::numeric_limits<Extended>::quiet_NaN(), "NAN"},
  };
  // The cast to double serves only the failure message; the formatter gets the value in full
  // precision.
  for (const auto& c : cases) EXPECT_EQ(FormatFixed9(c.value), c.text) << double(c.value);
}

TEST(NumberFormat, Fixed2) {
  // 0.125 is exact in binary, so it is a true tie, and it goes away from zero under either sign.
  // 9.999 carries through both decimals and gains an integer digit.
  const ExtendedCase cases[] = {
      {0, "0.00"},       {0.125L, "0.13"},  {-0.125L, "-0.13"}, {0.004L, "0.00"},
      {-0.004L, "0.00"}, {9.999L, "10.00"}, {41.6L, "41.60"},   {1e17L, "100000000000000000.00"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFixed2(c.value), c.text) << double(c.value);
}

TEST(NumberFormat, General) {
  // At most fifteen significant digits are kept and trailing zeros dropped. Values below 1e-5 or
  // from 1e15 up take the exponent form: 123456789012345678 has 6 as its sixteenth digit, so
  // ...345 becomes ...346 and the text is 1.23456789012346E17.
  const ExtendedCase cases[] = {
      {0, "0"},
      {-0.0L, "0"},
      {1, "1"},
      {-3, "-3"},
      {0.1L, "0.1"},
      {2.5L, "2.5"},
      {0.5L, "0.5"},
      {1.0L / 3, "0.333333333333333"},
      {2.0L / 3, "0.666666666666667"},
      {123456.789L, "123456.789"},
      {0.00001L, "0.00001"},
      {0.0000123L, "0.0000123"},
      {0.0000099999L, "9.9999E-6"},
      {0.000009999999999999999L, "0.00001"},  // rounds into the fixed range
      {0.0000015L, "1.5E-6"},
      {-2.25e-10L, "-2.25E-10"},
      {100, "100"},
      {999999999999999.0L, "999999999999999"},
      {1e15L, "1E15"},
      {1e20L, "1E20"},
      {1.5e300L, "1.5E300"},
      {123456789012345678.0L, "1.23456789012346E17"},
      {1234.5678901234567L, "1234.56789012346"},
      {std::numeric_limits<Extended>::infinity(), "INF"},
      {-std::numeric_limits<Extended>::infinity(), "-INF"},
      {std::numeric_limits<Extended>::quiet_NaN(), "NAN"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatGeneral(c.value), c.text) << double(c.value);
}

// The general format's digits against the C library's correctly rounded 15-digit conversion,
// over values of every magnitude, including the sums of the tracking records.
TEST(NumberFormat, GeneralKeepsFifteenCorrectlyRoundedDigits) {
  uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int i = 0; i < 200000; ++i) {
    const int exponent = static_cast<int>(next() % 26) - 8;  // 1e-8 .. 1e17
    // The upper 53 random bits, divided by 2^53, give a fraction in [0, 1), so the value starts
    // out in [0, 10) before it is scaled by the exponent.
    Extended value = static_cast<Extended>(next() >> 11) / (1ull << 53) * 10;
    for (int e = 0; e < std::abs(exponent); ++e) value = exponent > 0 ? value * 10 : value / 10;
    if (i % 3 == 0) value = std::round(value * 64) / 64;  // short binary fractions
    if (i % 2 == 0) value = -value;
    char reference[64];
    // One digit before the point and fourteen after it make the fifteen significant digits.
    std::snprintf(reference, sizeof reference, "%.14Le", value);
    const std::string text = FormatGeneral(value);
    // Both texts are parsed back and compared as numbers, so 1.5E-6 and 1.50000000000000e-06
    // agree. So do "0" and a negative zero, which arises when a small value is rounded to zero
    // above and then negated.
    ASSERT_EQ(std::strtold(text.c_str(), nullptr), std::strtold(reference, nullptr))
        << text << " vs " << reference;
  }
}

// Integers on both sides of every digit-count boundary, where the writers change method.
TEST(NumberFormat, IntegerAtEveryDigitCount) {
  // 10^18 is the last power of ten below the int64 maximum; stop there rather than multiply on.
  for (int64_t power = 1;; power *= 10) {
    // For a power of 100 these are 99, 100, 101, -100 and -99, so the length changes between
    // neighbours under both signs.
    for (const int64_t value : {power - 1, power, power + 1, -power, -(power - 1)}) {
      EXPECT_EQ(FormatInteger(value), std::to_string(value));
    }
    if (power == 1'000'000'000'000'000'000LL) break;
  }
  EXPECT_EQ(FormatInteger(std::numeric_limits<int64_t>::max()), "9223372036854775807");
}

// The C library's exact decimal expansion of `value` rounded to `decimals` places, half away
// from zero, without the sign of a zero result: what fixed9 and fixed2 must write.
std::string FixedReference(Extended value, int decimals) {
  // A long double of 80 or 128 bits has at most 4933 integer digits; with the point, 120 decimals
  // and the terminator that makes 5055 characters.
  char exact[5200];
  std::snprintf(exact, sizeof exact, "%.120Lf", std::fabs(value));
  const std::string text(exact);
  const std::size_t point = text.find('.');
  std::string digits = text.substr(0, point) + text.substr(point + 1, decimals);
  // The first dropped digit alone decides, which is what half away from zero means for a
  // magnitude. With nine decimals 0.0009765625 drops a 5 and becomes 0.000976563.
  bool carry = text[point + 1 + decimals] >= '5';
  // The carry runs leftwards through the nines and stops at the first other digit. For 9.999 at
  // two decimals the digits 999 turn into 000 with the carry left over, and the 1 put in front
  // gives 1000, written as 10.00.
  for (std::size_t i = digits.size(); carry && i-- > 0;) {
    carry = digits[i] == '9';
    digits[i] = carry ? '0' : static_cast<char>(digits[i] + 1);
  }
  if (carry) digits = "1" + digits;
  // Counted after the carry, because the carry may have added a digit.
  const std::size_t integer_digits = digits.size() - decimals;
  const std::string result = digits.substr(0, integer_digits) + "." + digits.substr(integer_digits);
  const bool zero = digits.find_first_not_of('0') == std::string::npos;
  return (value < 0 && !zero ? "-" : "") + result;
}

// The general format built from the C library's correctly rounded fifteen digits.
std::string GeneralReference(Extended value) {
  // Negative zero compares equal to zero too, so it loses its sign here.
  if (value == 0) return "0";
  char scientific[64];
  std::snprintf(scientific, sizeof scientific, "%.14Le", value);
  std::string text(scientific);
  const bool negative = text[0] == '-';
  if (negative) text.erase(0, 1);
  const int exponent = std::stoi(text.substr(text.find('e') + 1));
  // Index 1 is the decimal point, so the digits are the first character and the fourteen from
  // index 2 on. The sign must already be gone for these positions to hold.
  std::string digits = text.substr(0, 1) + text.substr(2, 14);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string result = negative ? "-" : "";
  // The exponent was read after rounding, so a value just under 0.00001 that rounds up has
  // exponent -5 and stays in the fixed form, while 0.0000015 has -6 and becomes 1.5E-6.
  if (exponent < -5 || exponent >= 15) {
    result += digits.substr(0, 1);
    if (digits.size() > 1) result += "." + digits.substr(1);
    return result + "E" + std::to_string(exponent);
  }
  // Exponent -5 with the single digit 1 needs four zeros after the point: 0.00001.
  if (exponent < 0) return result + "0." + std::string(-exponent - 1, '0') + digits;
  const std::size_t integer_digits = static_cast<std::size_t>(exponent) + 1;
  // Zeros stripped above may belong to the integer part and are put back: 100 has the digit 1 and
  // exponent 2, so two zeros follow.
  if (digits.size() <= integer_digits) {
    return result + digits + std::string(integer_digits - digits.size(), '0');
  }
  return result + digits.substr(0, integer_digits) + "." + digits.substr(integer_digits);
}

// Values that stress the integer conversions: exact halves at the last written digit, both
// sides of the ranges where the method changes, and random values of every magnitude.
std::vector<Extended> FormatProbeValues() {
  std::vector<Extended> values = {
      0.0009765625L,  // 1/1024: a tie at the ninth decimal
      0.125L,
      0.375L,
      2.5L / 1024,
      1.0L - 1e-19L,
      1,
      0x1p33L - 1,
      0x1p33L,
      0x1p33L + 0.5L,
      8999999999.5L,
      9e9L,
      0x1p56L - 1,
      0x1p56L,
      8.99999999999999e16L,
      9e16L,
      100000000000000.5L,  // a tie at the fifteenth digit, kept even
      100000000000001.5L,  // and rounded up to even
      99999999999999.95L,
      999999999999999.5L,
      0.00001L,
      0.0000099999999999999995L,
      1e-20L,
      1e-41L,
      4.9e-42L,
      1e14L,
      1e15L - 1,
      0x1p-16L,
      0x1p-64L,
      0x1p-65L,
      0x1p-96L,
  };
  uint64_t state = 0x2545F4914F6CDD1Dull;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int i = 0; i < 20000; ++i) {
    const int exponent = static_cast<int>(next() % 70) - 50;  // 1e-50 .. 1e19
    // Dividing by 2^64 only shifts the exponent, so the quotient keeps the random bits that the
    // conversion kept.
    Extended value = static_cast<Extended>(next()) / 0x1p64L;
    value *= std::pow(10.0L, exponent);
    if (i % 4 == 0) value = std::round(value * 1024) / 1024;  // short binary fractions
    values.push_back(value);
  }
  // The count is taken before the loop appends to the same vector; with values.size() as the bound
  // the loop would not end.
  const std::size_t count = values.size();
  for (std::size_t i = 0; i < count; ++i) values.push_back(-values[i]);
  return values;
}

TEST(NumberFormat, FixedMatchesTheCLibraryRoundedHalfAwayFromZero) {
  for (const Extended value : FormatProbeValues()) {
    // The wider limit is tested first, so values between 9e9 and 9e16 are still checked with two
    // decimals before the second limit skips them for nine.
    if (std::fabs(value) >= 9e16L) continue;  // beyond the fast range ties go to even
    ASSERT_EQ(FormatFixed2(value), FixedReference(value, 2)) << double(value);
    if (std::fabs(value) >= 9e9L) continue;
    ASSERT_EQ(FormatFixed9(value), FixedReference(value, 9)) << double(value);
  }
}

TEST(NumberFormat, GeneralMatchesTheCLibraryDigitForDigit) {
  for (const Extended value : FormatProbeValues()) {
    // Here the strings themselves must match, so notation, sign and dropped zeros count as well as
    // the digits.
    ASSERT_EQ(FormatGeneral(value), GeneralReference(value)) << double(value);
  }
}

TEST(NumberFormat, FloorToInteger) {
  // Rounding goes down, not towards zero: -0.001 gives -1. The value -1e-4000 is too small for a
  // double, where it would become zero and give 0 in place of -1. Likewise 2^62 - 0.5 would round
  // up to 2^62 as a double, one too many.
  const struct {
    Extended value;
    int64_t floor;
  } cases[] = {
      {0, 0},
      {-0.0L, 0},
      {0.999L, 0},
      {-0.001L, -1},
      {-1e-30L, -1},
      {1e-4000L, 0},
      {-1e-4000L, -1},
      {611.9L, 611},
      {-611.9L, -612},
      {-612, -612},
      {0x1p61L, 1LL << 61},
      {-0x1p62L, -(1LL << 62)},
      {4611686018427387903.5L, 4611686018427387903LL},
  };
  for (const auto& c : cases) EXPECT_EQ(FloorToInteger(c.value), c.floor) << double(c.value);
}

TEST(NumberFormat, ClockTime) {
  // Hours are written without padding, while minutes and seconds take two digits and milliseconds
  // three.
  const struct {
    uint32_t milliseconds;
    const char* text;
  } cases[] = {
      {0, "0:00:00.000"},
      {(9 * 3600 + 5 * 60 + 3) * 1000 + 42, "9:05:03.042"},
      {(23 * 3600 + 59 * 60 + 59) * 1000 + 999, "23:59:59.999"},
      {(12 * 3600) * 1000, "12:00:00.000"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatClockTime(c.milliseconds), c.text);
}

// A DateTime counts days from 1899-12-30, with the time of day as its fraction: 0.378507430556 of
// 86,400,000 milliseconds is 32,703,042, or 9:05:03.042.
TEST(NumberFormat, DateTimeIsRoundedToTheMillisecondAsAWhole) {
  // 2024-02-29 9:05:03.042
  EXPECT_EQ(FormatClock(45351.378507430556), "9:05:03.042");
  EXPECT_EQ(FormatDate(45351.378507430556, "%Y-%m-%d"), "2024-02-29");
  // 2024-12-31 23:59:59.9996 rounds into the next day, date and clock together.
  const DateTime late = 45657.0 + 86399.9996 / 86400.0;
  EXPECT_EQ(FormatClock(late), "0:00:00.000");
  EXPECT_EQ(FormatDate(late, "%Y-%m-%d"), "2025-01-01");
  // Before the epoch the fraction's magnitude is the time of day.
  EXPECT_EQ(FormatClock(-1.25), "6:00:00.000");
  // The whole part, -1, is one day before day zero, and 0.25 of a day is six hours.
  EXPECT_EQ(FormatDate(-1.25, "%Y-%m-%d"), "1899-12-29");
  EXPECT_EQ(FormatDate(0, "%Y-%m-%d"), "1899-12-30");
}

TEST(NumberFormat, DatePatterns) {
  // A single-digit day shows the difference between %d, which pads with a zero, and %e, which here
  // does not pad.
  const DateTime march_5 = 45000 - 10;  // 2023-03-05
  // %y is written with four digits, like %Y. A pattern with a conversion that is not supported,
  // such as %a, or with a lone % at its end falls back as a whole to year-month-day.
  const struct {
    const char* pattern;
    const char* text;
  } cases[] = {
      {"%d-%m-%y", "05-03-2023"}, {"%e.%m.%Y", "5.03.2023"}, {"%m/%d/%y", "03/05/2023"},
      {"%Y-%m-%d", "2023-03-05"}, {"%d %% %m", "05 % 03"},   {"%a %d", "2023-03-05"},
      {"%d-%m-%", "2023-03-05"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDate(march_5, c.pattern), c.text) << c.pattern;
}

TEST(NumberFormat, ShortDateFollowsTheTimeLocale) {
  EXPECT_EQ(ShortDatePattern(), "%Y-%m-%d");  // tests run under the C locale
  EXPECT_EQ(FormatShortDate(45000), "2023-03-15");
  // The checks above need the C locale, so they come before this object is created.
  test::DecimalCommaLocale locale;
  if (!locale.active()) GTEST_SKIP() << "no locale with a decimal comma is installed";
  EXPECT_NE(ShortDatePattern(), "%Y-%m-%d");
  // The exact text is known only for the Dutch locale; for another one it is enough that the
  // pattern differs from the C locale's.
  if (locale.name().rfind("nl_NL", 0) == 0) {
    EXPECT_EQ(FormatShortDate(45000), "15-03-2023");
  }
}

TEST(NumberFormat, ResultFormatsIgnoreADecimalCommaLocale) {
  test::DecimalCommaLocale locale;
  if (!locale.active()) GTEST_SKIP() << "no locale with a decimal comma is installed";
  // Proves that the C library now writes a comma; without it the checks below could pass without
  // testing anything.
  ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
  EXPECT_EQ(FormatFixed9(2.35L), "2.350000000");
  EXPECT_EQ(FormatFixed9(12345678901.5L), "12345678901.500000000");
  EXPECT_EQ(FormatFixed2(41.6L), "41.60");
  EXPECT_EQ(FormatFixed2(1e17L), "100000000000000000.00");
  EXPECT_EQ(FormatGeneral(0.0000015L), "1.5E-6");
  EXPECT_EQ(FormatGeneral(2.5L), "2.5");
}

TEST(NumberFormat, FloatToStrUsesTheLocaleSeparator) {
  EXPECT_EQ(FloatToStr(2.5), "2.5");
  EXPECT_EQ(FloatToStr(0.0000015), "1.5E-6");
  test::DecimalCommaLocale locale;
  if (!locale.active()) GTEST_SKIP() << "no locale with a decimal comma is installed";
  EXPECT_EQ(FloatToStr(2.5), "2,5");
  EXPECT_EQ(FloatToStr(-0.0000015), "-1,5E-6");
  // A whole number has no separator in either locale.
  EXPECT_EQ(FloatToStr(40), "40");
}

TEST(NumberFormat, StrToFloatUnderTheCLocale) {
  // Blanks around the number, a leading plus and a missing digit on one side of the point are all
  // accepted.
  const struct {
    const char* text;
    double value;
  } accepted[] = {
      {"2.5", 2.5}, {" -3 ", -3},       {"+0.25", 0.25}, {".5", 0.5},
      {"7.", 7},    {"1.5E-6", 1.5e-6}, {"1e20", 1e20},  {"-2.25e+3", -2250},
  };
  for (const auto& c : accepted) EXPECT_DOUBLE_EQ(StrToFloat(c.text), c.value) << c.text;

  // The list includes inf, nan and 0x10, which strtod would accept, and 1e999, which is beyond the
  // range of a double.
  for (const char* text : {"", " ", "abc", "2,5", "1.2.3", "1e", "e5", "1e+", "--1", "inf", "nan",
                           "0x10", "1 2", "1e999", "."}) {
    try {
      StrToFloat(text);
      // Reached only when nothing was thrown; the failure is recorded and the loop goes on to the
      // next text.
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const ConvertError& error) {
      EXPECT_EQ(std::string(error.what()),
                std::string("'") + text + "' is not a valid floating point value");
    }
  }
}

TEST(NumberFormat, StrToFloatUnderADecimalCommaLocale) {
  test::DecimalCommaLocale locale;
  if (!locale.active()) GTEST_SKIP() << "no locale with a decimal comma is installed";
  EXPECT_DOUBLE_EQ(StrToFloat("2,5"), 2.5);
  EXPECT_DOUBLE_EQ(StrToFloat("-1,5E-6"), -1.5e-6);
  // The point is not accepted as a second separator while the comma is in force.
  EXPECT_THROW(StrToFloat("2.5"), ConvertError);
  // The text carries fifteen digits, so the round trip returns 0.333333333333333 and not the exact
  // double nearest to one third.
  EXPECT_DOUBLE_EQ(StrToFloat(FloatToStr(1.0 / 3)), 0.333333333333333);
}

}  // namespace
}  // namespace dualtask
