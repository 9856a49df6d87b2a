// The program and a study script share the store's database: two processes, each with its own
// connection, read and write the same store at once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>

#include "params/parameter_store.h"
#include "platform/store/sqlite_store_backend.h"
#include "store_temp_dir.h"

namespace dualtask::platform {
namespace {

using namespace params;

constexpr int kWriterRounds = 120;
constexpr size_t kIdLength = 3000;

// The writer: alternates between two complete states of the store and now and then removes the
// SESSION section and opens the store again, which writes its defaults anew.
int WriterProcess(const std::filesystem::path& file) {
  try {
    SetStoreBackend(std::make_shared<SqliteStoreBackend>(file));
    OpenParameterStore("Lab\\Study1");
    for (int round = 0; round < kWriterRounds; ++round) {
      const bool odd = round % 2 != 0;
      Write(keys::kDualTaskLambda, odd ? 3.75 : 2.5);
      Write(keys::kSessionUserId, std::string(kIdLength, odd ? 'b' : 'a'));
      Write(keys::kResultsDualTaskScore, round);
      if (round % 20 == 19) {
        GetStoreBackend()->DeleteKey("Lab\\Study1\\SESSION");
        OpenParameterStore("Lab\\Study1");
      }
    }
    Write(keys::kRunningDualTask, false);
    SetStoreBackend(nullptr);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "writer: " << e.what() << '\n';
    return 1;
  }
}

TEST(StoreConcurrency, ReaderInAnotherProcessSeesOnlyWholeValues) {
  StoreTempDir dir;
  const auto file = dir.File("registry.sqlite");
  {
    SetStoreBackend(std::make_shared<SqliteStoreBackend>(file));
    OpenParameterStore("Lab\\Study1");
    Write(keys::kRunningDualTask, true);
    SetStoreBackend(nullptr);  // no connection crosses the fork
  }

  const pid_t writer = fork();
  ASSERT_NE(writer, -1);
  if (writer == 0) _exit(WriterProcess(file));

  SetStoreBackend(std::make_shared<SqliteStoreBackend>(file));
  OpenParameterStore("Lab\\Study1");
  int reads = 0;
  int status = 0;
  bool writer_done = false;
  try {
    while (!writer_done) {
      writer_done = waitpid(writer, &status, WNOHANG) == writer;
      const double lambda = Read(keys::kDualTaskLambda);
      EXPECT_TRUE(lambda == 2.5 || lambda == 3.75) << lambda;
      const std::string id = Read(keys::kSessionUserId);
      EXPECT_TRUE(id.empty() || id == std::string(kIdLength, 'a') ||
                  id == std::string(kIdLength, 'b'))
          << id.size() << " characters, starting " << id.substr(0, 1);
      // The defaults of a section appear all at once.
      const size_t session_values = GetStoreBackend()->Values("Lab\\Study1\\SESSION").size();
      EXPECT_TRUE(session_values == 0 || session_values == 3) << session_values;
      // Both sides write at the same time.
      Write(keys::kResultsDualTaskNominalScore, reads);
      EXPECT_EQ(Read(keys::kResultsDualTaskNominalScore), reads);
      ++reads;
      if (::testing::Test::HasFailure()) break;
    }
  } catch (const StoreError& e) {
    ADD_FAILURE() << "reader: " << e.what();
  }
  if (!writer_done) waitpid(writer, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_GT(reads, 1);
  // The writer's last state is there in full.
  EXPECT_FALSE(Read(keys::kRunningDualTask));
  EXPECT_EQ(Read(keys::kResultsDualTaskScore), kWriterRounds - 1);
  EXPECT_EQ(Read(keys::kDualTaskLambda), 3.75);
  SetStoreBackend(nullptr);
}

}  // namespace
}  // namespace dualtask::platform
