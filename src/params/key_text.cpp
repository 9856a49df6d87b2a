/*
 * Converts parameter values to and from text for callers that handle keys generically. Reading
 * visits the key's type, calls the matching Read on the current store and formats the result.
 * Writing goes the other way in two steps: ParseValueText turns the text into a KeyValue whose
 * alternative matches the key's type, and WriteValue hands it to the typed Write. Bad text is
 * thrown out in the first step, before the store is touched.
 */
#include "params/key_text.h"

#include <charconv>
#include <cmath>

#include "params/value_forms.h"

namespace dualtask::params {
namespace {

// Builds the error but leaves the throw to the caller. For the text "x" and the gain key it reads:
// Invalid value 'x' for DUAL_TASK/GAIN: a finite decimal number expected.
ValueSyntaxError BadValue(const AnyKey& key, std::string_view text, std::string_view expected) {
  return ValueSyntaxError("Invalid value '" + std::string(text) + "' for " + SectionOf(key) + "/" +
                          NameOf(key) + ": " + std::string(expected) + " expected");
}

}  // namespace

std::string FormatDouble(double value) {
  // The shortest form of a double takes at most 24 characters, so 64 leave ample room.
  char buffer[64];
  const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, ec == std::errc() ? ptr : buffer);
}

std::string ReadAsText(const AnyKey& key) {
  struct {
    std::string operator()(const FloatKey* k) const { return FormatDouble(Read(*k)); }
    std::string operator()(const IntegerKey* k) const { return std::to_string(Read(*k)); }
    std::string operator()(const WordKey* k) const { return std::to_string(Read(*k)); }
    std::string operator()(const BooleanKey* k) const { return Read(*k) ? "1" : "0"; }
    std::string operator()(const TextKey* k) const { return Read(*k); }
  } read_as_text;
  return std::visit(read_as_text, key);
}

KeyValue ParseValueText(const AnyKey& key, std::string_view text) {
  switch (TypeOf(key)) {
    case ValueType::Float: {
      double value = 0;
      const char* end = text.data() + text.size();
      const auto [ptr, ec] = std::from_chars(text.data(), end, value);
      // from_chars stops at the first character it cannot use, so the end check is what rejects
      // "2.5x". It also accepts "inf" and "nan", which only isfinite turns away; "1e999" fails
      // through ec as out of range.
      if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value)) {
        throw BadValue(key, text, "a finite decimal number");
      }
      return value;
    }
    case ValueType::Integer: {
      const auto value = ParseDecimal(text);
      if (!value) throw BadValue(key, text, "a decimal integer");
      return *value;
    }
    case ValueType::Word: {
      const auto value = ParseDecimal(text);
      // The range is checked before the cast, which would otherwise wrap 65536 to 0.
      if (!value || *value < 0 || *value > 65535) {
        throw BadValue(key, text, "a decimal integer from 0 to 65535");
      }
      // The cast also selects the uint16_t alternative; a plain int32_t would give a KeyValue that
      // WriteValue rejects for a word key.
      return static_cast<uint16_t>(*value);
    }
    case ValueType::Boolean:
      if (text == "1" || SameName(text, "true")) return true;
      if (text == "0" || SameName(text, "false")) return false;
      throw BadValue(key, text, "0, 1, true or false");
    case ValueType::Text:
      break;
  }
  return std::string(text);
}

void WriteValue(const AnyKey& key, const KeyValue& value) {
  // The variant's alternatives follow the key types' order, so index i pairs with key type i.
  static_assert(std::variant_size_v<KeyValue> == std::variant_size_v<AnyKey>);
  // Checked before any std::get, so a mismatch writes nothing.
  if (value.index() != key.index()) throw ValueSyntaxError("Value of the wrong type for a key");
  switch (key.index()) {
    case 0:
      return Write(*std::get<0>(key), std::get<0>(value));
    case 1:
      return Write(*std::get<1>(key), std::get<1>(value));
    case 2:
      return Write(*std::get<2>(key), std::get<2>(value));
    case 3:
      return Write(*std::get<3>(key), std::get<3>(value));
    default:
      return Write(*std::get<4>(key), std::get<4>(value));
  }
}

void WriteFromText(const AnyKey& key, std::string_view text) {
  WriteValue(key, ParseValueText(key, text));
}

}  // namespace dualtask::params
