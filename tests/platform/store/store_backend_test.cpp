// The registry rules that every store backend keeps, checked on each of them.
#include <gtest/gtest.h>

#include <functional>

#include "params/memory_store_backend.h"
#include "platform/store/sqlite_store_backend.h"
#include "store_temp_dir.h"

namespace dualtask::store {
namespace {

using params::NamedValue;
using params::RegValue;
using params::StoreBackend;
using params::StoreError;

// The name becomes the suffix of the test names, so it must be unique and made of characters that
// GoogleTest accepts there. The factory gets the test's folder for backends that need a file.
struct BackendKind {
  const char* name;
  std::function<std::shared_ptr<StoreBackend>(const StoreTempDir&)> make;
};

// Each test gets a folder and a backend of its own and so starts with an empty store.
class StoreBackendTest : public ::testing::TestWithParam<BackendKind> {
 protected:
  void SetUp() override { backend_ = GetParam().make(dir_); }
  StoreTempDir dir_;
  // Declared after dir_ and therefore destroyed before it: the backend lets go of its database
  // before the folder is removed.
  std::shared_ptr<StoreBackend> backend_;
};

TEST_P(StoreBackendTest, EveryTypeRoundTrips) {
  std::vector<uint8_t> all_bytes(256);
  for (int i = 0; i < 256; ++i) all_bytes[i] = static_cast<uint8_t>(i);
  // The DWORDs sit at the edges of the signed and unsigned 32-bit ranges. Empty text and empty
  // binary must come back as values of their type, not as missing ones, and the zero bytes must
  // not cut a binary short.
  const std::vector<RegValue> values = {
      RegValue::Dword(0),
      RegValue::Dword(0xFFFFFFFF),
      RegValue::Dword(0x80000000),
      RegValue::Dword(0x7FFFFFFF),
      RegValue::Sz(""),
      RegValue::Sz("tab\tline\nquote' ünïcode"),
      RegValue::Binary({}),
      RegValue::Binary({0, 0, 0, 0, 0, 0, 4, 0x40}),
      RegValue::Binary(all_bytes),
  };
  for (size_t i = 0; i < values.size(); ++i) {
    backend_->SetValue("QAV\\T", "V" + std::to_string(i), values[i]);
  }
  for (size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(backend_->GetValue("QAV\\T", "V" + std::to_string(i)), values[i]) << i;
  }
  // A value may change its type; it keeps its place among the key's values.
  backend_->SetValue("QAV\\T", "V0", RegValue::Sz("now text"));
  // Nine values, V0 to V8, were written in order. Rewriting V0 must neither add a tenth nor move
  // it to the end.
  const auto listed = backend_->Values("QAV\\T");
  ASSERT_EQ(listed.size(), values.size());
  EXPECT_EQ(listed[0], (NamedValue{"V0", RegValue::Sz("now text")}));
  EXPECT_EQ(listed.back(), (NamedValue{"V8", values.back()}));
}

// The spelling used at creation stays: the second write finds Dual_Task under DUAL_TASK and
// changes only its data, from 1 to 0.
TEST_P(StoreBackendTest, NamesCompareWithoutCaseAndKeepTheirSpelling) {
  backend_->CreateKey("Lab\\Study1\\RUNNING");
  backend_->SetValue("LAB\\study1\\Running", "Dual_Task", RegValue::Sz("1"));
  backend_->SetValue("lab\\STUDY1\\running", "DUAL_TASK", RegValue::Sz("0"));
  backend_->CreateKey("lab\\study1\\RESULTS");

  EXPECT_TRUE(backend_->KeyExists("LAB\\STUDY1"));
  // Only direct children are listed, by their own names and not as full paths, so RUNNING and
  // RESULTS do not appear here.
  EXPECT_EQ(backend_->SubKeys("lab"), std::vector<std::string>{"Study1"});
  EXPECT_EQ(backend_->SubKeys("Lab\\Study1"), (std::vector<std::string>{"RUNNING", "RESULTS"}));
  EXPECT_EQ(backend_->Values("Lab\\Study1\\RUNNING"),
            (std::vector<NamedValue>{{"Dual_Task", RegValue::Sz("0")}}));
  EXPECT_TRUE(backend_->DeleteValue("Lab\\Study1\\RUNNING", "dual_task"));
  EXPECT_FALSE(backend_->DeleteValue("Lab\\Study1\\RUNNING", "dual_task"));
  // Only ASCII letters fold, as SQLite's NOCASE does; other bytes must match exactly.
  backend_->SetValue("K", "é", RegValue::Dword(1));
  EXPECT_EQ(backend_->GetValue("K", "É"), std::nullopt);
}

TEST_P(StoreBackendTest, MissingKeysAndValues) {
  EXPECT_FALSE(backend_->KeyExists("QAV"));
  EXPECT_EQ(backend_->GetValue("QAV\\RUNNING", "DUAL_TASK"), std::nullopt);
  EXPECT_TRUE(backend_->Values("QAV").empty());
  EXPECT_TRUE(backend_->SubKeys("QAV").empty());
  EXPECT_FALSE(backend_->DeleteKey("QAV"));
  EXPECT_FALSE(backend_->DeleteValue("QAV", "X"));
  EXPECT_FALSE(backend_->KeyExists("QAV"));  // looking creates nothing
}

TEST_P(StoreBackendTest, DeletingAKeyRemovesEverythingBelowIt) {
  backend_->SetValue("Lab\\Study1\\RUNNING", "DUAL_TASK", RegValue::Sz("1"));
  backend_->SetValue("Lab\\Study2", "X", RegValue::Dword(2));
  backend_->SetValue("Other", "Y", RegValue::Dword(3));
  // Deleting by another spelling takes the whole tree, both studies and their values, but leaves
  // the neighbour key Other alone.
  EXPECT_TRUE(backend_->DeleteKey("lab"));
  EXPECT_FALSE(backend_->KeyExists("Lab\\Study1\\RUNNING"));
  EXPECT_FALSE(backend_->KeyExists("Lab"));
  // A key made again under the same name starts empty.
  backend_->CreateKey("Lab\\Study1\\RUNNING");
  EXPECT_TRUE(backend_->Values("Lab\\Study1\\RUNNING").empty());
  EXPECT_EQ(backend_->GetValue("Other", "Y"), RegValue::Dword(3));
}

// Covers a key that does not exist, which is created; a key with subkeys but no values, which
// counts as empty; and a key with one value, which gets nothing, not even the default A that it
// lacks.
TEST_P(StoreBackendTest, SetValuesIfEmptyFillsOnlyAKeyWithoutValues) {
  const std::vector<NamedValue> defaults = {{"A", RegValue::Dword(1)}, {"B", RegValue::Sz("b")}};
  EXPECT_TRUE(backend_->SetValuesIfEmpty("S\\Missing", defaults));
  EXPECT_EQ(backend_->Values("S\\Missing"), defaults);

  backend_->CreateKey("S\\OnlySubkeys\\Child");
  EXPECT_TRUE(backend_->SetValuesIfEmpty("S\\OnlySubkeys", defaults));
  EXPECT_EQ(backend_->Values("S\\OnlySubkeys"), defaults);

  backend_->SetValue("S\\OneValue", "B", RegValue::Sz("kept"));
  EXPECT_FALSE(backend_->SetValuesIfEmpty("S\\OneValue", defaults));
  EXPECT_EQ(backend_->Values("S\\OneValue"),
            (std::vector<NamedValue>{{"B", RegValue::Sz("kept")}}));
}

TEST_P(StoreBackendTest, NamesAreTakenLiterally) {
  // Quotes, SQL and pattern characters are plain characters of a name.
  const std::vector<std::string> names = {
      "x'); DROP TABLE reg_values; --", "a%", "a_", "\"q\"", "semi;colon", "a b"};
  for (const std::string& name : names) {
    backend_->SetValue("Store\\" + name, name, RegValue::Sz(name));
  }
  // As SQL LIKE patterns, a% and a_ would both match ab. It must survive the deletion of a% below,
  // and it is the one key beyond the list in the count of seven.
  backend_->SetValue("Store\\ab", "ab", RegValue::Sz("ab"));
  for (const std::string& name : names) {
    EXPECT_EQ(backend_->GetValue("Store\\" + name, name), RegValue::Sz(name)) << name;
  }
  EXPECT_EQ(backend_->SubKeys("Store").size(), names.size() + 1);
  EXPECT_TRUE(backend_->DeleteKey("Store\\a%"));
  EXPECT_EQ(backend_->GetValue("Store\\ab", "ab"), RegValue::Sz("ab"));
  EXPECT_EQ(backend_->GetValue("Store\\a_", "a_"), RegValue::Sz("a_"));
}

TEST_P(StoreBackendTest, PathsWithAnEmptyKeyNameAreRefused) {
  // In turn: no name at all, a lone separator, one at the end, one at the start and two in a row.
  // Reading throws as well, instead of reporting the value as missing.
  for (const char* path : {"", "\\", "QAV\\", "\\QAV", "Lab\\\\Study"}) {
    SCOPED_TRACE(path);
    EXPECT_THROW(backend_->CreateKey(path), StoreError);
    EXPECT_THROW(backend_->SetValue(path, "V", RegValue::Dword(1)), StoreError);
    EXPECT_THROW(backend_->GetValue(path, "V"), StoreError);
  }
  // The path must be checked as a whole before anything is made; creating keys part by part would
  // leave QAV or Lab behind.
  EXPECT_FALSE(backend_->KeyExists("QAV"));
  EXPECT_FALSE(backend_->KeyExists("Lab"));
}

INSTANTIATE_TEST_SUITE_P(
    AllBackends, StoreBackendTest,
    ::testing::Values(BackendKind{"Memory",
                                  [](const StoreTempDir&) -> std::shared_ptr<StoreBackend> {
                                    return std::make_shared<params::MemoryStoreBackend>();
                                  }},
                      BackendKind{"Sqlite",
                                  [](const StoreTempDir& dir) -> std::shared_ptr<StoreBackend> {
                                    // The file lies in the test's own folder, so no data passes
                                    // from one test to the next.
                                    return std::make_shared<SqliteStoreBackend>(
                                        dir.File("registry.sqlite"));
                                  }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dualtask::store
