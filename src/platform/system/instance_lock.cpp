/*
 * Guards against a second running instance with a non-blocking flock, and builds the lock file
 * names for a program folder and for a store. The lock lives as long as the descriptor that the
 * returned object owns.
 */
#include "platform/system/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace dualtask {

std::unique_ptr<InstanceLock> InstanceLock::TryAcquire(const std::string& lock_path, Result& result,
                                                       std::string& reason) {
  // O_CLOEXEC matters: a started program that inherited the descriptor would keep the lock after
  // this process ended.
  const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    result = Result::Unavailable;
    reason = std::generic_category().message(errno);
    return nullptr;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first, since close may overwrite errno.
    const int code = errno;
    ::close(fd);
    result = code == EWOULDBLOCK ? Result::HeldElsewhere : Result::Unavailable;
    reason = std::generic_category().message(code);
    return nullptr;
  }
  result = Result::Acquired;
  return std::unique_ptr<InstanceLock>(new InstanceLock(fd));
}

// Closing releases the lock; the file stays on disk for the next start.
InstanceLock::~InstanceLock() {
  ::close(fd_);
}

std::string ProgramFolderLockPath(const std::string& program_folder) {
  std::string folder = program_folder;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + ".dualtask.lock";
}

std::string StoreLockPath(const std::string& database_path, const std::string& store_name) {
  // Store names may hold backslashes and any other character; the file name keeps letters and
  // digits and spells every other byte in hexadecimal, so two stores never share a lock file.
  std::string name;
  static const char kHex[] = "0123456789abcdef";
  for (const char c : store_name) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')) {
      name += c;
    } else if (byte >= 'A' && byte <= 'Z') {
      name += static_cast<char>(byte - 'A' + 'a');
    } else {
      // A backslash (0x5C) becomes "%5c", so "QAV\A" gives "qav%5ca". A "%" is itself spelled
      // "%25", which keeps the names unambiguous.
      name += '%';
      name += kHex[byte >> 4];
      name += kHex[byte & 15];
    }
  }
  return database_path + "." + name + ".lock";
}

}  // namespace dualtask
