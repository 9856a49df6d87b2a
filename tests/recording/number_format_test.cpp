#include "recording/number_format.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "app/integer_text.h"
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
  for (const auto& c : cases) EXPECT_EQ(FormatFixed9(c.value), c.text) << double(c.value);
}

TEST(NumberFormat, Fixed2) {
  const ExtendedCase cases[] = {
      {0, "0.00"},       {0.125L, "0.13"},  {-0.125L, "-0.13"}, {0.004L, "0.00"},
      {-0.004L, "0.00"}, {9.999L, "10.00"}, {41.6L, "41.60"},   {1e17L, "100000000000000000.00"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFixed2(c.value), c.text) << double(c.value);
}

TEST(NumberFormat, General) {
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
    Extended value = static_cast<Extended>(next() >> 11) / (1ull << 53) * 10;
    for (int e = 0; e < std::abs(exponent); ++e) value = exponent > 0 ? value * 10 : value / 10;
    if (i % 3 == 0) value = std::round(value * 64) / 64;  // short binary fractions
    if (i % 2 == 0) value = -value;
    char reference[64];
    std::snprintf(reference, sizeof reference, "%.14Le", value);
    const std::string text = FormatGeneral(value);
    ASSERT_EQ(std::strtold(text.c_str(), nullptr), std::strtold(reference, nullptr))
        << text << " vs " << reference;
  }
}

TEST(NumberFormat, ClockTime) {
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
  EXPECT_EQ(FormatDate(-1.25, "%Y-%m-%d"), "1899-12-29");
  EXPECT_EQ(FormatDate(0, "%Y-%m-%d"), "1899-12-30");
}

TEST(NumberFormat, DatePatterns) {
  const DateTime march_5 = 45000 - 10;  // 2023-03-05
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
  test::DecimalCommaLocale locale;
  if (!locale.active()) GTEST_SKIP() << "no locale with a decimal comma is installed";
  EXPECT_NE(ShortDatePattern(), "%Y-%m-%d");
  if (locale.name().rfind("nl_NL", 0) == 0) {
    EXPECT_EQ(FormatShortDate(45000), "15-03-2023");
  }
}

TEST(NumberFormat, ResultFormatsIgnoreADecimalCommaLocale) {
  test::DecimalCommaLocale locale;
  if (!locale.active()) GTEST_SKIP() << "no locale with a decimal comma is installed";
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
  EXPECT_EQ(FloatToStr(40), "40");
}

TEST(NumberFormat, StrToFloatUnderTheCLocale) {
  const struct {
    const char* text;
    double value;
  } accepted[] = {
      {"2.5", 2.5}, {" -3 ", -3},       {"+0.25", 0.25}, {".5", 0.5},
      {"7.", 7},    {"1.5E-6", 1.5e-6}, {"1e20", 1e20},  {"-2.25e+3", -2250},
  };
  for (const auto& c : accepted) EXPECT_DOUBLE_EQ(StrToFloat(c.text), c.value) << c.text;

  for (const char* text : {"", " ", "abc", "2,5", "1.2.3", "1e", "e5", "1e+", "--1", "inf", "nan",
                           "0x10", "1 2", "1e999", "."}) {
    try {
      StrToFloat(text);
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
  EXPECT_THROW(StrToFloat("2.5"), ConvertError);
  EXPECT_DOUBLE_EQ(StrToFloat(FloatToStr(1.0 / 3)), 0.333333333333333);
}

}  // namespace
}  // namespace dualtask
