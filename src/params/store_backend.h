#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace dualtask::params {

// An error of the store layer: a value of the wrong form for its read (the message names the
// value, e.g. "Invalid data type for 'LAMBDA'"), a subkey that cannot be made, a value that
// cannot be set, a database that cannot be opened.
class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The registry's value types, kept by every backend.
enum class RegType { Dword, Sz, Binary };

struct RegValue {
  RegType type = RegType::Sz;
  uint32_t dword = 0;
  std::string sz;
  std::vector<uint8_t> binary;

  static RegValue Dword(uint32_t v) { return {RegType::Dword, v, {}, {}}; }
  static RegValue Sz(std::string_view v) { return {RegType::Sz, 0, std::string(v), {}}; }
  static RegValue Binary(std::vector<uint8_t> v) { return {RegType::Binary, 0, {}, std::move(v)}; }

  friend bool operator==(const RegValue&, const RegValue&) = default;
};

struct NamedValue {
  std::string name;
  RegValue value;

  friend bool operator==(const NamedValue&, const NamedValue&) = default;
};

// A registry-like tree of keys below one root (the registry's HKEY_CURRENT_USER). A key path is a
// backslash-separated list of key names relative to that root ("QAV", "Lab\Study1\RUNNING"); a
// store is one such key and its sections are its subkeys. Key names and value names compare
// without regard to the case of ASCII letters, as the registry does; a key or value keeps the
// spelling it was created with. The SQLite backend serves Linux; tests use the memory backend; a
// Windows registry backend can take their place.
//
// Every operation is atomic on its own: a reader in another process sees a value either before or
// after a write, never half of it. Failures throw StoreError (parameter_store.h).
class StoreBackend {
 public:
  virtual ~StoreBackend() = default;

  // Creates the key and every missing key above it.
  virtual void CreateKey(std::string_view path) = 0;
  virtual bool KeyExists(std::string_view path) = 0;
  // The names of the key's direct subkeys, in the order they were created; empty when the key is
  // missing.
  virtual std::vector<std::string> SubKeys(std::string_view path) = 0;
  // Removes the key with all its subkeys and values; false when it did not exist.
  virtual bool DeleteKey(std::string_view path) = 0;

  // nullopt when the key or the value is missing.
  virtual std::optional<RegValue> GetValue(std::string_view path, std::string_view name) = 0;
  // Creates the key (and those above it) when missing, then sets the value, replacing a value of
  // that name whatever its type.
  virtual void SetValue(std::string_view path, std::string_view name, const RegValue& value) = 0;
  // The key's values in the order they were first set; empty when the key is missing.
  virtual std::vector<NamedValue> Values(std::string_view path) = 0;
  // False when the value (or its key) did not exist.
  virtual bool DeleteValue(std::string_view path, std::string_view name) = 0;

  // When the key is missing or holds no value, creates it and sets all `values` in one step (a
  // concurrent reader sees none or all of them) and returns true; otherwise changes nothing and
  // returns false.
  virtual bool SetValuesIfEmpty(std::string_view path, const std::vector<NamedValue>& values) = 0;
};

// Splits a key path into its key names. Throws StoreError for an empty path or an empty key name
// ("Lab\\Study1", a leading or trailing backslash): such a path would name a different key on each
// backend.
std::vector<std::string> SplitKeyPath(std::string_view path);
// Key and value names are equal when they differ only in the case of ASCII letters.
bool SameName(std::string_view a, std::string_view b);

}  // namespace dualtask::params
