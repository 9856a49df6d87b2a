/*
 * Works out from the environment where the parameter store's database file belongs, makes its
 * folder and opens a SQLite backend on it. The path is computed afresh on each call, so a later
 * change of the environment can lead to another file.
 */
#include "platform/store/default_store.h"

#include <cstdlib>
#include <system_error>

#include "platform/store/sqlite_store_backend.h"

namespace dualtask::store {
namespace {

// A variable set to the empty text counts as not set, so an empty XDG_CONFIG_HOME falls through to
// HOME.
const char* NonEmptyEnv(const char* name) {
  const char* value = std::getenv(name);
  return (value != nullptr && *value != '\0') ? value : nullptr;
}

}  // namespace

std::filesystem::path DefaultStoreDatabasePath() {
  if (const char* file = NonEmptyEnv("DUALTASK_REGISTRY")) return file;
  std::filesystem::path config;
  if (const char* xdg = NonEmptyEnv("XDG_CONFIG_HOME")) {
    config = xdg;
  } else if (const char* home = NonEmptyEnv("HOME")) {
    config = std::filesystem::path(home) / ".config";
  } else {
    throw params::StoreError(
        "Cannot place the parameter store: none of DUALTASK_REGISTRY, XDG_CONFIG_HOME and HOME is "
        "set");
  }
  return config / "dualtask" / "registry.sqlite";
}

std::shared_ptr<params::StoreBackend> OpenDefaultStoreBackend() {
  const std::filesystem::path file = DefaultStoreDatabasePath();
  const std::filesystem::path folder = file.parent_path();
  // A bare file name in DUALTASK_REGISTRY, such as "my.sqlite", has no parent folder, so there is
  // nothing to create.
  if (!folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
      throw params::StoreError("Cannot create the folder '" + folder.string() +
                               "' of the parameter store database: " + ec.message());
    }
  }
  return std::make_shared<SqliteStoreBackend>(file);
}

}  // namespace dualtask::store
