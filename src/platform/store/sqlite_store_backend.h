#pragma once

#include <filesystem>
#include <mutex>

#include "params/store_backend.h"

struct sqlite3;

namespace dualtask::store {

// The registry's HKEY_CURRENT_USER kept in one SQLite database file, which a study script may read
// and write while the program runs. Keys form a tree (reg_keys), values keep their registry type
// as SQLite's storage class (reg_values.data: DWORD as INTEGER, string as TEXT, binary as BLOB).
// The database runs in WAL mode with a busy timeout and every operation is one transaction, so
// neither side fails on the other's lock or sees half of a change. Names reach SQL only as bound
// parameters.
class SqliteStoreBackend final : public params::StoreBackend {
 public:
  // Opens (and creates when missing) the database; throws StoreError naming the file when it
  // cannot be opened or is no store database.
  explicit SqliteStoreBackend(const std::filesystem::path& file);
  ~SqliteStoreBackend() override;
  SqliteStoreBackend(const SqliteStoreBackend&) = delete;
  SqliteStoreBackend& operator=(const SqliteStoreBackend&) = delete;

  void CreateKey(std::string_view path) override;
  bool KeyExists(std::string_view path) override;
  std::vector<std::string> SubKeys(std::string_view path) override;
  bool DeleteKey(std::string_view path) override;
  std::optional<params::RegValue> GetValue(std::string_view path, std::string_view name) override;
  void SetValue(std::string_view path, std::string_view name,
                const params::RegValue& value) override;
  std::vector<params::NamedValue> Values(std::string_view path) override;
  bool DeleteValue(std::string_view path, std::string_view name) override;
  bool SetValuesIfEmpty(std::string_view path,
                        const std::vector<params::NamedValue>& values) override;

  const std::filesystem::path& file() const { return file_; }

  // How long an operation waits for another process's write to finish before it fails.
  static constexpr int kBusyTimeoutMs = 10000;

 private:
  class Statement;
  class Transaction;

  [[noreturn]] void Fail(const char* what) const;
  void Exec(const char* sql);
  // The id of the key, or 0 when it (or a key above it) is missing.
  int64_t FindKey(std::string_view path);
  int64_t CreateKeyPath(std::string_view path);
  void Upsert(int64_t key_id, std::string_view name, const params::RegValue& value);

  std::filesystem::path file_;
  sqlite3* db_ = nullptr;
  // One connection serves the whole process; the lock keeps its transactions apart should more
  // than one thread use the store.
  std::mutex mutex_;
};

}  // namespace dualtask::store
