#pragma once

// The room of a run's journal, taken on the disk before the participant begins and held until the
// journal takes it: a disk that fills between the checks before a run and the run's start must
// not leave the run without its journal.

#include <sys/types.h>

#include <string>

namespace dualtask::journal {

class JournalRoom {
 public:
  JournalRoom() = default;
  // Takes `bytes` on the file system of `folder` (which must exist) in a file that has no name
  // yet. ok() false when the file system has no such room; problem() says why. A file system that
  // cannot reserve room at all gives a room that is ok() but reserves nothing (reserved() false).
  JournalRoom(const std::string& folder, off_t bytes);
  // Gives the room back unless a journal took it.
  ~JournalRoom();
  JournalRoom(JournalRoom&& other) noexcept;
  JournalRoom& operator=(JournalRoom&& other) noexcept;
  JournalRoom(const JournalRoom&) = delete;
  JournalRoom& operator=(const JournalRoom&) = delete;

  bool ok() const { return fd_ >= 0; }
  bool reserved() const { return reserved_; }
  const std::string& folder() const { return folder_; }
  const std::string& problem() const { return problem_; }

  // The journal takes the file: it is named `path` (in the same folder) only if no file has that
  // name. Returns the open file (the caller closes it), or -1 with errno set.
  int TakeAs(const std::string& path);

 private:
  void Release();

  int fd_ = -1;
  bool reserved_ = false;
  std::string folder_;
  std::string named_;  // where the file system makes no unnamed files: the placeholder's name
  std::string problem_;
};

}  // namespace dualtask::journal
