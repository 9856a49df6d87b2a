#include "params/value_ranges.h"

#include <strings.h>

#include <array>
#include <cstdio>
#include <stdexcept>

namespace dualtask::params {
namespace {

struct RangeRow {
  const char* section;
  const char* name;
  ValueRange range;
};

// Durations are words (a stored run length of 0 is the legacy run that stops after its first
// second); a lambda at or below 0 is no instability and one above 1000 throws the cursor to a
// boundary within a refresh; a tracking width below 20 pixels leaves the 9-pixel cursor no room
// between the boundaries, and one above 1000 puts them beyond the operator dialog's scale.
constexpr std::array<RangeRow, 5> kRanges = {{
    {"DURATION", "DUAL_TASK", {0, 65535}},
    {"DURATION", "EXERCISE_TASK", {0, 65535}},
    {"DUAL_TASK", "LAMBDA", {1e-6, 1000}},
    {"DUAL_TASK", "GAIN", {-1e9, 1e9}},
    {"DUAL_TASK", "DISTANCE", {20, 1000}},
}};

// The store compares names without regard to case.
bool SameName(std::string_view a, const char* b) {
  const std::size_t n = std::char_traits<char>::length(b);
  return a.size() == n && ::strncasecmp(a.data(), b, n) == 0;
}

template <typename Key>
ValueRange RangeOfKey(const Key& key) {
  const std::optional<ValueRange> range = RangeOf(key.section, key.name);
  if (!range) throw std::logic_error(KeyLabel(key.section, key.name) + " has no range");
  return *range;
}

bool InRange(double value, const ValueRange& range) {
  return value >= range.low && value <= range.high;  // false for NaN
}

std::string Problem(const char* section, const char* name, const std::string& stored,
                    const char* what, const ValueRange& range) {
  return "The stored " + KeyLabel(section, name) + " is " + stored + ", not " + what + " from " +
         NumberText(range.low) + " to " + NumberText(range.high) +
         ", so the session cannot start. Store one in the operator dialog or with "
         "dualtask-store set.";
}

}  // namespace

std::optional<ValueRange> RangeOf(std::string_view section, std::string_view name) {
  for (const RangeRow& row : kRanges) {
    if (SameName(section, row.section) && SameName(name, row.name)) return row.range;
  }
  return std::nullopt;
}

ValueRange RangeOf(const WordKey& key) {
  return RangeOfKey(key);
}

ValueRange RangeOf(const FloatKey& key) {
  return RangeOfKey(key);
}

std::string KeyLabel(const char* section, const char* name) {
  return std::string(section) + "/" + name;
}

std::string NumberText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

std::string RangeProblem(const FloatKey& key, double value) {
  const ValueRange range = RangeOf(key);
  if (InRange(value, range)) return {};
  return Problem(key.section, key.name, NumberText(value), "a number", range);
}

uint16_t ReadInRange(const WordKey& key) {
  const ValueRange range = RangeOf(key);
  // The read rules first: no open store, or a value of the wrong type, fail as every read does.
  const uint16_t read = Read(key);
  const std::optional<RegValue> stored =
      GetStoreBackend()->GetValue(CurrentStoreName() + "\\" + key.section, key.name);
  if (!stored) return read;  // the key's default
  double value = 0;
  std::string shown;
  if (stored->type == RegType::Sz) {
    // Plain decimal digits only: a sign, a blank or a unit would make the legacy read take the
    // default without a word.
    const std::string& text = stored->sz;
    shown = "\"" + text + "\"";
    bool plain = !text.empty();
    for (const char c : text) plain = plain && c >= '0' && c <= '9';
    if (!plain) throw StoreError(Problem(key.section, key.name, shown, "a whole number", range));
    value = std::stod(text);
  } else {
    // A DWORD is read as the signed number a script wrote: -5, not 4294967291.
    value = static_cast<int32_t>(stored->dword);
    shown = NumberText(value);
  }
  if (!InRange(value, range)) {
    throw StoreError(Problem(key.section, key.name, shown, "a whole number", range));
  }
  return static_cast<uint16_t>(value);
}

}  // namespace dualtask::params
