#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "params/store_backend.h"

namespace dualtask::params {

// A store backend held in memory, for tests and for running without a database. It follows the
// registry's rules as the SQLite backend does (case-insensitive names, creation order kept).
class MemoryStoreBackend final : public StoreBackend {
 public:
  MemoryStoreBackend();
  ~MemoryStoreBackend() override;

  void CreateKey(std::string_view path) override;
  bool KeyExists(std::string_view path) override;
  std::vector<std::string> SubKeys(std::string_view path) override;
  bool DeleteKey(std::string_view path) override;
  std::optional<RegValue> GetValue(std::string_view path, std::string_view name) override;
  void SetValue(std::string_view path, std::string_view name, const RegValue& value) override;
  std::vector<NamedValue> Values(std::string_view path) override;
  bool DeleteValue(std::string_view path, std::string_view name) override;
  bool SetValuesIfEmpty(std::string_view path, const std::vector<NamedValue>& values) override;

 private:
  struct Key;
  Key* Find(std::string_view path);
  Key& Create(std::string_view path);

  std::mutex mutex_;
  std::unique_ptr<Key> root_;
};

}  // namespace dualtask::params
