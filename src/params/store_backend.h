#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dualtask::params {

// The registry's value types, kept by every backend.
enum class RegType { Dword, Sz, Binary };

struct RegValue {
  RegType type = RegType::Sz;
  uint32_t dword = 0;
  std::string sz;
  std::vector<uint8_t> binary;
};

// A registry-like tree of keys (a store is a key path such as "QAV" or "Lab\Study1", a section is
// its subkey) holding typed named values. The SQLite backend serves Linux; tests use the memory
// backend; a Windows registry backend can take their place. Implementations are filled in by the
// store module's owner.
class StoreBackend {
 public:
  virtual ~StoreBackend() = default;
};

}  // namespace dualtask::params
