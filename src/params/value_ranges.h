#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "params/parameter_store.h"

namespace dualtask::params {

// The values a session is played with and the ranges it can be played in: one table, for the
// program, which refuses a stored value outside it, and for dualtask-sim, which refuses an option
// outside it. Word values (durations, distances, sizes) are whole numbers.
struct ValueRange {
  double low;
  double high;
};

// The range of a key of the table; nullopt for a key any value of whose form will do.
std::optional<ValueRange> RangeOf(std::string_view section, std::string_view name);
ValueRange RangeOf(const WordKey& key);   // the key must be in the table
ValueRange RangeOf(const FloatKey& key);  // the key must be in the table

// "DURATION/DUAL_TASK": how a message names a key.
std::string KeyLabel(const char* section, const char* name);
// A number as a message shows it: shortest form, "nan" and "inf" as such.
std::string NumberText(double value);

// Why `value` cannot be used for the key ("" when it is in range, which NaN never is).
std::string RangeProblem(const FloatKey& key, double value);

// Read as params::Read reads (a missing value gives the key's default), but a word stored as text
// that is not a plain decimal number ("abc", " 30", "30s"), and a value outside the key's range (a
// DWORD of -5 included), throws StoreError naming the key, the stored value and the range.
uint16_t ReadInRange(const WordKey& key);

}  // namespace dualtask::params
