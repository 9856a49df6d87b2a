#include "platform/system/instance_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/store/store_temp_dir.h"

namespace dualtask {
namespace {

using Result = InstanceLock::Result;

std::unique_ptr<InstanceLock> Try(const std::string& path, Result& result) {
  std::string reason;
  return InstanceLock::TryAcquire(path, result, reason);
}

// While one holder has the lock a second one is refused; once it lets go, the next one gets it.
TEST(InstanceLockTest, OneHolderAtATime) {
  store::StoreTempDir dir;
  const std::string path = dir.File("program.lock").string();
  Result result{};
  auto first = Try(path, result);
  ASSERT_EQ(result, Result::Acquired);
  EXPECT_EQ(Try(path, result), nullptr);
  EXPECT_EQ(result, Result::HeldElsewhere);
  first.reset();
  EXPECT_NE(Try(path, result), nullptr);
  EXPECT_EQ(result, Result::Acquired);
}

// A holder killed outright leaves nothing behind that blocks the next start.
TEST(InstanceLockTest, KilledHolderNeverBlocks) {
  store::StoreTempDir dir;
  const std::string path = dir.File("program.lock").string();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Result result{};
    auto lock = Try(path, result);
    const char byte = result == Result::Acquired ? 'y' : 'n';
    if (::write(ready[1], &byte, 1) != 1) ::_exit(2);
    ::pause();
    ::_exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');
  Result result{};
  EXPECT_EQ(Try(path, result), nullptr);
  EXPECT_EQ(result, Result::HeldElsewhere);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_NE(Try(path, result), nullptr);
  EXPECT_EQ(result, Result::Acquired);
}

TEST(InstanceLockTest, LockFileThatCannotBeMadeIsUnavailable) {
  Result result{};
  EXPECT_EQ(Try("/nonexistent-dualtask-folder/x.lock", result), nullptr);
  EXPECT_EQ(result, Result::Unavailable);
}

// Store names compare without regard to case, so their lock files do too; any other difference,
// a backslash or a dot included, gives a lock of its own.
TEST(InstanceLockTest, StoreLockFilesFollowStoreNames) {
  const std::string db = "/x/registry.sqlite";
  EXPECT_EQ(StoreLockPath(db, "QAV"), StoreLockPath(db, "qav"));
  EXPECT_EQ(StoreLockPath(db, "Lab\\Study1"), StoreLockPath(db, "lab\\study1"));
  const std::string names[] = {"QAV", "QAV2", "Lab\\Study1", "Lab_Study1", "Lab.Study1", "a%5c"};
  for (const std::string& a : names) {
    for (const std::string& b : names) {
      if (a != b) {
        EXPECT_NE(StoreLockPath(db, a), StoreLockPath(db, b)) << a << " " << b;
      }
    }
    EXPECT_EQ(StoreLockPath(db, a).rfind('/'), 2u) << a;  // always next to the database
  }
  EXPECT_EQ(ProgramFolderLockPath("/lab/home/"), "/lab/home/.dualtask.lock");
}

}  // namespace
}  // namespace dualtask
