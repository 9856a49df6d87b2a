#pragma once

#include <memory>
#include <string>

namespace dualtask {

// An exclusive lock held for the object's life on a lock file (flock). The system drops it when
// the process ends in any way, so a crashed holder never blocks the next start.
class InstanceLock {
 public:
  enum class Result { Acquired, HeldElsewhere, Unavailable };

  // Tries once, without waiting. HeldElsewhere: another process holds it. Unavailable: the lock
  // file cannot be made (`reason` says why); the caller decides whether to go on without it.
  static std::unique_ptr<InstanceLock> TryAcquire(const std::string& lock_path, Result& result,
                                                  std::string& reason);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_;
};

// The lock file of a program folder (ending in "/").
std::string ProgramFolderLockPath(const std::string& program_folder);
// The lock file of one store of a store database: next to the database, named after the store
// (its ASCII letters lower-cased, as store names compare).
std::string StoreLockPath(const std::string& database_path, const std::string& store_name);

}  // namespace dualtask
