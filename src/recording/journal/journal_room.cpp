/*
 * Holds disk blocks through an open, empty file and later links that file under its final name, so
 * the caller writes into space already taken. Until TakeAs succeeds, the object owns the
 * descriptor and any placeholder name, and Release gives both back.
 */
#include "recording/journal/journal_room.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "recording/result_files.h"

namespace dualtask::journal {

JournalRoom::JournalRoom(const std::string& folder, off_t bytes) : folder_(folder) {
  if (!folder_.empty() && folder_.back() != '/') folder_.push_back('/');
  fd_ = ::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  // Kernels that don't know O_TMPFILE see a directory opened for writing and answer EISDIR.
  if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // A placeholder with a name no journal search takes for a journal.
    named_ = folder_ + ".room-" + std::to_string(::getpid());
    fd_ = ::open(named_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) named_.clear();
  }
  if (fd_ < 0) {
    problem_ =
        "the run journal's room cannot be taken in \"" + folder_ + "\": " + SystemReason(errno);
    return;
  }
  // Taken past the file's end: the file stays empty, the journal appends into the room.
  if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, bytes) == 0) {
    reserved_ = true;
    return;
  }
  if (errno == EOPNOTSUPP) return;  // the journal goes on without reserved room
  // The division rounds down, hence the + 1: 1.5 MiB is reported as 2 MB.
  problem_ = "there is no room for the run's journal in \"" + folder_ + "\" (" +
             std::to_string(bytes / (1024 * 1024) + 1) +
             " MB for the longest run): " + SystemReason(errno);
  Release();
}

JournalRoom::~JournalRoom() {
  Release();
}

// The member defaults leave fd_ at -1, so the assignment's Release finds nothing to close.
JournalRoom::JournalRoom(JournalRoom&& other) noexcept {
  *this = std::move(other);
}

JournalRoom& JournalRoom::operator=(JournalRoom&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = std::exchange(other.fd_, -1);
    reserved_ = std::exchange(other.reserved_, false);
    folder_ = std::move(other.folder_);
    named_ = std::move(other.named_);
    problem_ = std::move(other.problem_);
    // A moved-from string may keep its text, and other's destructor would then unlink the
    // placeholder now owned here.
    other.named_.clear();
  }
  return *this;
}

void JournalRoom::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!named_.empty()) ::unlink(named_.c_str());
  named_.clear();
  reserved_ = false;
}

int JournalRoom::TakeAs(const std::string& path) {
  if (fd_ < 0) {
    errno = EBADF;
    return -1;
  }
  int result = -1;
  if (named_.empty()) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    // The /proc entry is a symlink, so it must be followed to reach the unnamed file. An existing
    // `path` fails with EEXIST and is never replaced.
    result = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
  } else {
    result = ::link(named_.c_str(), path.c_str());
    if (result == 0) ::unlink(named_.c_str());
  }
  // On failure the room is still held, so another path can be tried.
  if (result != 0) return -1;
  named_.clear();
  reserved_ = false;
  return std::exchange(fd_, -1);
}

}  // namespace dualtask::journal
