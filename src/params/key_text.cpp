#include "params/key_text.h"

#include <charconv>
#include <cmath>

#include "params/value_forms.h"

namespace dualtask::params {
namespace {

ValueSyntaxError BadValue(const AnyKey& key, std::string_view text, std::string_view expected) {
  return ValueSyntaxError("Invalid value '" + std::string(text) + "' for " + SectionOf(key) + "/" +
                          NameOf(key) + ": " + std::string(expected) + " expected");
}

}  // namespace

std::string FormatDouble(double value) {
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

void WriteFromText(const AnyKey& key, std::string_view text) {
  switch (TypeOf(key)) {
    case ValueType::Float: {
      double value = 0;
      const char* end = text.data() + text.size();
      const auto [ptr, ec] = std::from_chars(text.data(), end, value);
      if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value)) {
        throw BadValue(key, text, "a finite decimal number");
      }
      Write(*std::get<const FloatKey*>(key), value);
      return;
    }
    case ValueType::Integer: {
      const auto value = ParseDecimal(text);
      if (!value) throw BadValue(key, text, "a decimal integer");
      Write(*std::get<const IntegerKey*>(key), *value);
      return;
    }
    case ValueType::Word: {
      const auto value = ParseDecimal(text);
      if (!value || *value < 0 || *value > 65535) {
        throw BadValue(key, text, "a decimal integer from 0 to 65535");
      }
      Write(*std::get<const WordKey*>(key), static_cast<uint16_t>(*value));
      return;
    }
    case ValueType::Boolean: {
      bool value;
      if (text == "1" || SameName(text, "true")) {
        value = true;
      } else if (text == "0" || SameName(text, "false")) {
        value = false;
      } else {
        throw BadValue(key, text, "0, 1, true or false");
      }
      Write(*std::get<const BooleanKey*>(key), value);
      return;
    }
    case ValueType::Text:
      Write(*std::get<const TextKey*>(key), text);
      return;
  }
}

}  // namespace dualtask::params
