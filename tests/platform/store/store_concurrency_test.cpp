// The program and a study script share the store's database: two processes, each with its own
// connection, read and write the same store at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>

#include "params/parameter_store.h"
#include "platform/store/sqlite_store_backend.h"
#include "store_temp_dir.h"

namespace dualtask::store {
namespace {

using namespace params;

constexpr int kLeastWriterRounds = 40;
constexpr int kReaderRounds = 40;
constexpr size_t kIdLength = 3000;

// The writer: alternates between two complete states of the store and now and then removes the
// SESSION section and opens the store again, which writes its defaults anew. It goes on until the
// reader closes `stop_fd` (and for at least kLeastWriterRounds), so the two always overlap.
int WriterProcess(const std::filesystem::path& file, int stop_fd) {
  try {
    SetStoreBackend(std::make_shared<SqliteStoreBackend>(file));
    OpenParameterStore("Lab\\Study1");
    fcntl(stop_fd, F_SETFL, O_NONBLOCK);
    char byte;
    for (int round = 0; round < kLeastWriterRounds || read(stop_fd, &byte, 1) != 0; ++round) {
      const bool odd = round % 2 != 0;
      Write(keys::kDualTaskLambda, odd ? 3.75 : 2.5);
      Write(keys::kSessionUserId, std::string(kIdLength, odd ? 'b' : 'a'));
      Write(keys::kResultsDualTaskScore, round);
      if (round % 20 == 19) {
        GetStoreBackend()->DeleteKey("Lab\\Study1\\SESSION");
        OpenParameterStore("Lab\\Study1");
      }
      // A real writer pauses between its writes. Without the pause, on a loaded machine the
      // reader's busy handler can sleep through every gap between two write transactions for
      // longer than the busy timeout: a starvation no program or script meets.
      usleep(500);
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

  int stop_pipe[2];
  ASSERT_EQ(pipe(stop_pipe), 0);
  const pid_t writer = fork();
  ASSERT_NE(writer, -1);
  if (writer == 0) {
    close(stop_pipe[1]);
    _exit(WriterProcess(file, stop_pipe[0]));
  }
  close(stop_pipe[0]);

  SetStoreBackend(std::make_shared<SqliteStoreBackend>(file));
  OpenParameterStore("Lab\\Study1");
  try {
    for (int reads = 0; reads < kReaderRounds && !::testing::Test::HasFailure(); ++reads) {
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
    }
  } catch (const StoreError& e) {
    ADD_FAILURE() << "reader: " << e.what();
  }
  close(stop_pipe[1]);
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The writer's last state is there in full.
  EXPECT_FALSE(Read(keys::kRunningDualTask));
  const int last_round = Read(keys::kResultsDualTaskScore);
  EXPECT_GE(last_round, kLeastWriterRounds - 1);
  EXPECT_EQ(Read(keys::kDualTaskLambda), last_round % 2 != 0 ? 3.75 : 2.5);
  SetStoreBackend(nullptr);
}

}  // namespace
}  // namespace dualtask::store
