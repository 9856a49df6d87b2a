/*
 * Stores a tree of keys and their typed values in two SQLite tables and turns each store operation
 * into one transaction. A public method locks the mutex, begins a Transaction, walks the path to a
 * key id with FindKey or CreateKeyPath, runs its Statements on that id and commits. SQLite errors
 * in these steps end in Fail, which throws StoreError; unwinding then finalizes the statement,
 * rolls back and releases the mutex, in that order. The private helpers neither lock nor begin a
 * transaction, so they rely on their caller for both.
 */
#include "platform/store/sqlite_store_backend.h"

#include <sqlite3.h>

#include <string>

namespace dualtask::store {

using params::NamedValue;
using params::RegType;
using params::RegValue;
using params::StoreError;

namespace {

// Key id 1 is the root (HKEY_CURRENT_USER); a store such as "QAV" is its child. A DWORD is kept as
// its signed 32-bit reading, so that a script sees -1 where the registry shows 0xFFFFFFFF.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS reg_keys (
  id     INTEGER PRIMARY KEY,
  parent INTEGER REFERENCES reg_keys(id) ON DELETE CASCADE,
  name   TEXT NOT NULL COLLATE NOCASE,
  UNIQUE (parent, name)
);
INSERT OR IGNORE INTO reg_keys (id, parent, name) VALUES (1, NULL, 'HKEY_CURRENT_USER');
CREATE TABLE IF NOT EXISTS reg_values (
  key_id INTEGER NOT NULL REFERENCES reg_keys(id) ON DELETE CASCADE,
  name   TEXT NOT NULL COLLATE NOCASE,
  data   NOT NULL CHECK (typeof(data) IN ('integer', 'text', 'blob') AND
                         (typeof(data) <> 'integer' OR data BETWEEN -2147483648 AND 2147483647)),
  PRIMARY KEY (key_id, name)
);
)sql";

// Must equal the id that kSchema inserts for the root, since every path walk starts from it.
constexpr int64_t kRootKey = 1;

}  // namespace

// A prepared statement, finalized on every path.
class SqliteStoreBackend::Statement {
 public:
  // When preparing fails the destructor does not run, but SQLite has then left stmt_ null, so
  // nothing leaks.
  Statement(const SqliteStoreBackend& owner, const char* sql) : owner_(owner) {
    if (sqlite3_prepare_v2(owner.db_, sql, -1, &stmt_, nullptr) != SQLITE_OK) owner.Fail("prepare");
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, int64_t value) {
    Check(sqlite3_bind_int64(stmt_, index, value));
    return *this;
  }
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string need not outlive the call.
  Statement& Bind(int index, std::string_view text) {
    Check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                            SQLITE_TRANSIENT));
    return *this;
  }
  Statement& BindBlob(int index, const std::vector<uint8_t>& bytes) {
    // An empty binary value is still a BLOB, not NULL: zeroblob(0) keeps the type.
    Check(bytes.empty() ? sqlite3_bind_zeroblob(stmt_, index, 0)
                        : sqlite3_bind_blob(stmt_, index, bytes.data(),
                                            static_cast<int>(bytes.size()), SQLITE_TRANSIENT));
    return *this;
  }

  // True while a row is ready.
  bool Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) owner_.Fail("step");
    return false;
  }
  void Run() {
    while (Step()) {
    }
  }

  int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
  std::string Text(int column) const {
    // The text is fetched before its byte count, because the fetch may convert the value and the
    // count must describe the converted form. Using the count also keeps embedded zero bytes.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return std::string(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
  }
  RegValue Value(int column) const {
    switch (sqlite3_column_type(stmt_, column)) {
      case SQLITE_INTEGER:
        // The cast undoes the signed storage modulo 2^32: a stored -1 comes back as 0xFFFFFFFF.
        return RegValue::Dword(static_cast<uint32_t>(sqlite3_column_int64(stmt_, column)));
      case SQLITE_TEXT:
        return RegValue::Sz(Text(column));
      default: {
        const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, column));
        const auto size = static_cast<size_t>(sqlite3_column_bytes(stmt_, column));
        // SQLite returns a null pointer for a zero-length BLOB, which becomes an empty binary
        // value here.
        return RegValue::Binary(data ? std::vector<uint8_t>(data, data + size)
                                     : std::vector<uint8_t>{});
      }
    }
  }

 private:
  void Check(int rc) const {
    if (rc != SQLITE_OK) owner_.Fail("bind");
  }

  const SqliteStoreBackend& owner_;
  sqlite3_stmt* stmt_ = nullptr;
};

// One transaction; rolled back unless committed. A writing transaction takes the write lock at
// once (BEGIN IMMEDIATE), so it waits out another writer through the busy timeout instead of
// failing half-way.
class SqliteStoreBackend::Transaction {
 public:
  enum Kind { kRead, kWrite };
  // A plain BEGIN fixes its snapshot at the first SELECT, so in WAL mode the path walk and the
  // query after it see the same state of the database.
  Transaction(SqliteStoreBackend& owner, Kind kind) : owner_(owner) {
    owner_.Exec(kind == kWrite ? "BEGIN IMMEDIATE" : "BEGIN");
  }
  ~Transaction() {
    // Calls SQLite directly and ignores the result, because Exec could throw, and an exception
    // leaving a destructor would end the program.
    if (!done_) sqlite3_exec(owner_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void Commit() {
    owner_.Exec("COMMIT");
    // Reached only when COMMIT succeeded; if it throws, done_ stays false and the destructor rolls
    // back.
    done_ = true;
  }

 private:
  SqliteStoreBackend& owner_;
  bool done_ = false;
};

SqliteStoreBackend::SqliteStoreBackend(const std::filesystem::path& file) : file_(file) {
  const int rc =
      sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  try {
    // A failed open usually still yields a handle, which holds the error text and has to be
    // closed; Fail also copes with a null one.
    if (rc != SQLITE_OK) Fail("open");
    sqlite3_extended_result_codes(db_, 1);
    // Set before the first statements that may meet another process's lock: the switch to WAL and
    // the schema transaction.
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    Exec("PRAGMA foreign_keys = ON");
    {
      Statement wal(*this, "PRAGMA journal_mode = WAL");
      wal.Run();
    }
    Transaction transaction(*this, Transaction::kWrite);
    // Runs on every open; IF NOT EXISTS and OR IGNORE leave an existing store as it is. The write
    // lock makes two programs starting together take turns.
    Exec(kSchema);
    transaction.Commit();
  } catch (...) {
    // A constructor that throws gets no destructor call, so the handle is closed here. The
    // statements and the transaction of the try block are already gone by now.
    sqlite3_close(db_);
    db_ = nullptr;
    throw;
  }
}

SqliteStoreBackend::~SqliteStoreBackend() {
  sqlite3_close(db_);
}

void SqliteStoreBackend::Fail(const char* what) const {
  // The message belongs to the connection and a later SQLite call may replace it, so Fail has to
  // come directly after the call that failed.
  const char* message = db_ ? sqlite3_errmsg(db_) : "out of memory";
  throw StoreError("Parameter store database '" + file_.string() + "': " + what +
                   " failed: " + message);
}

void SqliteStoreBackend::Exec(const char* sql) {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail("statement");
}

// Descends one level per name: for a path of two names, the first is looked up under id 1 and the
// second under the id just found. A path that splits into no names gives the root. Ids assigned by
// SQLite follow the root's 1, which leaves 0 free to mean missing.
int64_t SqliteStoreBackend::FindKey(std::string_view path) {
  int64_t id = kRootKey;
  for (const std::string& name : params::SplitKeyPath(path)) {
    Statement find(*this, "SELECT id FROM reg_keys WHERE parent = ?1 AND name = ?2");
    find.Bind(1, id).Bind(2, name);
    if (!find.Step()) return 0;
    id = find.Int(0);
  }
  return id;
}

int64_t SqliteStoreBackend::CreateKeyPath(std::string_view path) {
  int64_t id = kRootKey;
  for (const std::string& name : params::SplitKeyPath(path)) {
    // An existing key makes the insert do nothing and keeps its first spelling, as names compare
    // without regard to ASCII case. The last inserted row id would then be wrong, hence the
    // separate SELECT for the id.
    Statement insert(*this,
                     "INSERT INTO reg_keys (parent, name) VALUES (?1, ?2) "
                     "ON CONFLICT (parent, name) DO NOTHING");
    insert.Bind(1, id).Bind(2, name).Run();
    Statement find(*this, "SELECT id FROM reg_keys WHERE parent = ?1 AND name = ?2");
    find.Bind(1, id).Bind(2, name);
    if (!find.Step()) Fail("key creation");
    id = find.Int(0);
  }
  return id;
}

void SqliteStoreBackend::Upsert(int64_t key_id, std::string_view name, const RegValue& value) {
  // An upsert keeps the row's rowid, so a value keeps its place in the order of Values().
  Statement set(*this,
                "INSERT INTO reg_values (key_id, name, data) VALUES (?1, ?2, ?3) "
                "ON CONFLICT (key_id, name) DO UPDATE SET data = excluded.data");
  set.Bind(1, key_id).Bind(2, name);
  switch (value.type) {
    case RegType::Dword:
      // Going through int32_t turns 0xFFFFFFFF into -1; widened directly it would be 4294967295,
      // which the CHECK on the column refuses.
      set.Bind(3, static_cast<int64_t>(static_cast<int32_t>(value.dword)));
      break;
    case RegType::Sz:
      set.Bind(3, std::string_view(value.sz));
      break;
    case RegType::Binary:
      set.BindBlob(3, value.binary);
      break;
  }
  set.Run();
}

void SqliteStoreBackend::CreateKey(std::string_view path) {
  std::lock_guard lock(mutex_);
  Transaction transaction(*this, Transaction::kWrite);
  CreateKeyPath(path);
  transaction.Commit();
}

bool SqliteStoreBackend::KeyExists(std::string_view path) {
  std::lock_guard lock(mutex_);
  Transaction transaction(*this, Transaction::kRead);
  const bool exists = FindKey(path) != 0;
  transaction.Commit();
  return exists;
}

std::vector<std::string> SqliteStoreBackend::SubKeys(std::string_view path) {
  std::lock_guard lock(mutex_);
  Transaction transaction(*this, Transaction::kRead);
  std::vector<std::string> names;
  if (const int64_t id = FindKey(path)) {
    // A new id is one above the largest present, so ordering by id lists subkeys in order of
    // creation. A missing key gives the same empty list as a key without subkeys.
    Statement list(*this, "SELECT name FROM reg_keys WHERE parent = ?1 ORDER BY id");
    list.Bind(1, id);
    while (list.Step()) names.push_back(list.Text(0));
  }
  transaction.Commit();
  return names;
}

bool SqliteStoreBackend::DeleteKey(std::string_view path) {
  std::lock_guard lock(mutex_);
  // The lookup reads before the DELETE writes. Holding the write lock from the start keeps other
  // processes from changing the tree in between, and avoids upgrading a read snapshot, which fails
  // if another process has committed meanwhile.
  Transaction transaction(*this, Transaction::kWrite);
  const int64_t id = FindKey(path);
  if (id != 0) {
    // The foreign keys' cascade removes the subkeys and all values below.
    Statement remove(*this, "DELETE FROM reg_keys WHERE id = ?1");
    remove.Bind(1, id).Run();
  }
  transaction.Commit();
  return id != 0;
}

// A missing key and a missing value both give an empty optional.
std::optional<RegValue> SqliteStoreBackend::GetValue(std::string_view path, std::string_view name) {
  std::lock_guard lock(mutex_);
  Transaction transaction(*this, Transaction::kRead);
  std::optional<RegValue> value;
  if (const int64_t id = FindKey(path)) {
    Statement get(*this, "SELECT data FROM reg_values WHERE key_id = ?1 AND name = ?2");
    get.Bind(1, id).Bind(2, name);
    if (get.Step()) value = get.Value(0);
  }
  transaction.Commit();
  return value;
}

void SqliteStoreBackend::SetValue(std::string_view path, std::string_view name,
                                  const RegValue& value) {
  std::lock_guard lock(mutex_);
  Transaction transaction(*this, Transaction::kWrite);
  // Missing keys on the path are created in the same transaction, so if the value cannot be
  // written they are rolled back too.
  Upsert(CreateKeyPath(path), name, value);
  transaction.Commit();
}

std::vector<NamedValue> SqliteStoreBackend::Values(std::string_view path) {
  std::lock_guard lock(mutex_);
  Transaction transaction(*this, Transaction::kRead);
  std::vector<NamedValue> values;
  if (const int64_t id = FindKey(path)) {
    // The rowid gives the order in which values were first set. Overwriting a value keeps its
    // place; deleting it and setting it again moves it to the end.
    Statement list(*this, "SELECT name, data FROM reg_values WHERE key_id = ?1 ORDER BY rowid");
    list.Bind(1, id);
    while (list.Step()) values.push_back({list.Text(0), list.Value(1)});
  }
  transaction.Commit();
  return values;
}

bool SqliteStoreBackend::DeleteValue(std::string_view path, std::string_view name) {
  std::lock_guard lock(mutex_);
  Transaction transaction(*this, Transaction::kWrite);
  bool deleted = false;
  if (const int64_t id = FindKey(path)) {
    Statement remove(*this, "DELETE FROM reg_values WHERE key_id = ?1 AND name = ?2");
    remove.Bind(1, id).Bind(2, name).Run();
    // The count belongs to the latest completed write on the connection, so it is read only after
    // this DELETE has run; for a missing key it would describe an earlier operation.
    deleted = sqlite3_changes(db_) > 0;
  }
  transaction.Commit();
  return deleted;
}

bool SqliteStoreBackend::SetValuesIfEmpty(std::string_view path,
                                          const std::vector<NamedValue>& values) {
  std::lock_guard lock(mutex_);
  // The emptiness check and the writes share one write lock. If two processes fill the same key at
  // once, the second waits, finds the first one's values and writes nothing.
  Transaction transaction(*this, Transaction::kWrite);
  // The key is created even when `values` is empty, and the result is then still true if it held
  // no values.
  const int64_t id = CreateKeyPath(path);
  bool empty;
  {
    // Looks only at the key's own values, not at those of its subkeys. SELECT EXISTS yields
    // exactly one row, 0 or 1, so the result of Step needs no test.
    Statement any(*this, "SELECT EXISTS (SELECT 1 FROM reg_values WHERE key_id = ?1)");
    any.Bind(1, id).Step();
    empty = any.Int(0) == 0;
  }
  if (empty) {
    for (const NamedValue& v : values) Upsert(id, v.name, v.value);
  }
  transaction.Commit();
  return empty;
}

}  // namespace dualtask::store
