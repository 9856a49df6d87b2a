#pragma once

// The sidecars' JSON: a small value tree that keeps its members in the order they were added and
// prints with two-space indentation, every number in "." notation whatever the locale.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/json_string.h"

namespace dualtask::bids {

class JsonValue {
 public:
  using Array = std::vector<JsonValue>;
  using Object = std::vector<std::pair<std::string, JsonValue>>;

  JsonValue() : value_(nullptr) {}
  JsonValue(std::nullptr_t) : value_(nullptr) {}
  JsonValue(bool b) : value_(b) {}
  JsonValue(int v) : value_(static_cast<int64_t>(v)) {}
  JsonValue(int64_t v) : value_(v) {}
  JsonValue(uint32_t v) : value_(static_cast<int64_t>(v)) {}
  JsonValue(double v) : value_(v) {}
  JsonValue(const char* s) : value_(std::string(s)) {}
  JsonValue(std::string s) : value_(std::move(s)) {}
  JsonValue(std::string_view s) : value_(std::string(s)) {}
  JsonValue(Array a) : value_(std::move(a)) {}

  static JsonValue MakeObject() {
    JsonValue v;
    v.value_ = Object{};
    return v;
  }
  // Adds a member to an object (a null value becomes an empty object first); returns the value.
  JsonValue& Add(std::string key, JsonValue value);

  // The text, ending in a line break at the top level.
  std::string Text() const;

 private:
  void Print(std::string& out, int indent) const;
  std::variant<std::nullptr_t, bool, int64_t, double, std::string, Array, Object> value_;
};

using dualtask::JsonString;

}  // namespace dualtask::bids
