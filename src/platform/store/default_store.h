#pragma once

#include <filesystem>
#include <memory>

#include "params/store_backend.h"

namespace dualtask::store {

// The database that plays HKEY_CURRENT_USER: $DUALTASK_REGISTRY when set, otherwise
// ${XDG_CONFIG_HOME:-$HOME/.config}/dualtask/registry.sqlite. Throws StoreError when neither
// variable gives a place.
std::filesystem::path DefaultStoreDatabasePath();

// Opens the database at DefaultStoreDatabasePath(), creating its folder when missing. The program's
// main passes the result to params::SetStoreBackend before it opens the "QAV" store. Throws
// StoreError naming the file when the database cannot be opened.
std::shared_ptr<params::StoreBackend> OpenDefaultStoreBackend();

}  // namespace dualtask::store
