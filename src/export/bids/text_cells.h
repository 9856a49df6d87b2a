#pragma once

// Cells of the dataset's tab-separated tables: numbers in a fixed "." notation whatever the locale,
// "n/a" for a value that does not exist, and text that can never break a row.

#include <cstdint>
#include <string>
#include <string_view>

namespace dualtask::bids {

inline constexpr std::string_view kMissing = "n/a";

// `decimals` digits after the point, "-" for negatives, no exponent.
std::string FixedText(double value, int decimals);
// The shortest text that reads back as the same double ("2.5", "1", "0.1").
std::string ShortestText(double value);
// Tabs, line breaks and other control characters become spaces; empty text becomes "n/a".
std::string CellText(std::string_view text);
// A response character as one readable cell: printable characters other than the blank stand for
// themselves, everything else is "code-<decimal byte value>" (a blank is "code-32").
std::string KeyText(char character);

}  // namespace dualtask::bids
