/*
 * Tests what is particular to the SQLite backend: how registry types lie in the file, the error
 * for a database that cannot be opened, and where the default database goes. The storage test
 * writes through one backend, closes it, reads the file with the plain sqlite3 API and opens it
 * again through a second backend. The default place depends on environment variables, which belong
 * to the whole process, so those tests change them through EnvOverride and its destructor puts
 * them back.
 */
#include "platform/store/sqlite_store_backend.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <fstream>
#include <map>
#include <optional>

#include "platform/store/default_store.h"
#include "store_temp_dir.h"

namespace dualtask::store {
namespace {

using params::RegValue;
using params::StoreError;

// Sets or clears environment variables for one test and puts the old values back.
class EnvOverride {
 public:
  // Only the first call for a name saves the old value, so setting a variable twice still restores
  // what was there before. A null value clears the variable. A saved nullopt means it was not set
  // at all, which is kept apart from set but empty.
  void Set(const char* name, const char* value) {
    if (!saved_.contains(name)) {
      const char* old = getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~EnvOverride() {
    for (const auto& [name, value] : saved_) {
      value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(SqliteStore, KeepsRegistryTypesAsSqliteStorageClasses) {
  StoreTempDir dir;
  const auto file = dir.File("registry.sqlite");
  {
    // The block ends this backend before the plain connection opens the file.
    SqliteStoreBackend backend(file);
    backend.SetValue("QAV\\WINDOW", "LEFT", RegValue::Dword(0xFFFFFFFF));
    backend.SetValue("QAV\\SESSION", "USER_ID", RegValue::Sz("P3"));
    backend.SetValue("QAV\\DUAL_TASK", "LAMBDA", RegValue::Binary({0, 0, 0, 0, 0, 0, 4, 0x40}));
  }
  // What a script sees with the sqlite3 shell.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db,
                               "SELECT v.name, typeof(v.data), quote(v.data) FROM reg_values v "
                               "JOIN reg_keys k ON k.id = v.key_id ORDER BY v.rowid",
                               -1, &stmt, nullptr),
            SQLITE_OK);
  std::vector<std::string> rows;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    std::string row;
    for (int c = 0; c < 3; ++c) {
      // SQLite owns the column text and may free it at the next step, so it is copied into the row
      // at once.
      row += reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
      row += c < 2 ? " " : "";
    }
    rows.push_back(row);
  }
  sqlite3_finalize(stmt);
  // The DWORD 0xFFFFFFFF lies in the file as the signed 32-bit integer -1; the reopened backend
  // must turn it back into the unsigned value.
  EXPECT_EQ(rows, (std::vector<std::string>{"LEFT integer -1", "USER_ID text 'P3'",
                                            "LAMBDA blob X'0000000000000440'"}));
  // A value of a type the registry does not have cannot get in, even by hand.
  EXPECT_NE(sqlite3_exec(db, "UPDATE reg_values SET data = 2.5 WHERE name = 'LAMBDA'", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  // 4294967296 is 2 to the 32nd, one more than a DWORD can hold, so the right storage class alone
  // is not enough: the range is checked too.
  EXPECT_NE(sqlite3_exec(db, "UPDATE reg_values SET data = 4294967296 WHERE name = 'LEFT'", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  SqliteStoreBackend reopened(file);
  EXPECT_EQ(reopened.GetValue("qav\\window", "left"), RegValue::Dword(0xFFFFFFFF));
  EXPECT_EQ(reopened.SubKeys("QAV"), (std::vector<std::string>{"WINDOW", "SESSION", "DUAL_TASK"}));
}

TEST(SqliteStore, DatabaseThatCannotBeOpenedIsNamedInTheError) {
  StoreTempDir dir;
  std::ofstream(dir.File("garbage.sqlite")) << std::string(4096, 'x');
  // A parent folder that does not exist, a file that is no database, and a folder in place of a
  // file. SQLite reads a file's content only when it is first used, so the second case fails in
  // the constructor only if that already touches the database.
  const std::vector<std::filesystem::path> files = {dir.File("missing-folder") / "registry.sqlite",
                                                    dir.File("garbage.sqlite"), dir.path()};
  for (const auto& file : files) {
    try {
      SqliteStoreBackend backend(file);
      ADD_FAILURE() << "opened " << file;
    } catch (const StoreError& e) {
      EXPECT_NE(std::string(e.what()).find("'" + file.string() + "'"), std::string::npos)
          << e.what();
    }
  }
}

TEST(SqliteStore, DefaultDatabasePlace) {
  struct Case {
    const char* registry;
    const char* xdg;
    const char* home;
    const char* expected;  // nullptr: no place
  };
  // DUALTASK_REGISTRY names the file itself and wins; then comes XDG_CONFIG_HOME, then .config
  // under HOME. An empty variable counts as unset, as the second and fourth rows show.
  const Case cases[] = {
      {"/data/reg.sqlite", "/x", "/h", "/data/reg.sqlite"},
      {"", "/x", "/h", "/x/dualtask/registry.sqlite"},
      {nullptr, nullptr, "/h", "/h/.config/dualtask/registry.sqlite"},
      {nullptr, "", "/h", "/h/.config/dualtask/registry.sqlite"},
      {nullptr, nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    // Made anew for each case, so every case starts from the real environment.
    EnvOverride env;
    env.Set("DUALTASK_REGISTRY", c.registry);
    env.Set("XDG_CONFIG_HOME", c.xdg);
    env.Set("HOME", c.home);
    if (c.expected) {
      EXPECT_EQ(DefaultStoreDatabasePath(), c.expected);
    } else {
      EXPECT_THROW(DefaultStoreDatabasePath(), StoreError);
    }
  }
}

TEST(SqliteStore, DefaultBackendCreatesItsFolder) {
  StoreTempDir dir;
  EnvOverride env;
  // Must be cleared, or a value from the caller's environment would win over the temporary folder.
  env.Set("DUALTASK_REGISTRY", nullptr);
  env.Set("XDG_CONFIG_HOME", dir.path().c_str());
  auto backend = OpenDefaultStoreBackend();
  backend->SetValue("QAV\\RUNNING", "DUAL_TASK", RegValue::Sz("1"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "dualtask" / "registry.sqlite"));
}

}  // namespace
}  // namespace dualtask::store
