#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace dualtask::store {

// A fresh folder for one test's database, removed with everything in it at the end.
class StoreTempDir {
 public:
  StoreTempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "dualtask-store-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~StoreTempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  StoreTempDir(const StoreTempDir&) = delete;
  StoreTempDir& operator=(const StoreTempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path File(const char* name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace dualtask::store
