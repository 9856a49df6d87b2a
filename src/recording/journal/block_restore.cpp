#include "recording/journal/block_restore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "recording/result_files.h"

namespace dualtask::journal {
namespace {

void ShowWriteError(const std::string& path, int code, Host* host) {
  if (host == nullptr) return;
  host->ShowMessage("I/O error writing text file \"" + path + "\": " + SystemReason(code) + ".",
                    kResultFilesCaption, MessageKind::Error, MessageButtons::Ok);
}

// Up to `length` bytes of the file from `offset`; false when it cannot be read.
bool ReadRange(const std::string& path, uint64_t offset, std::size_t length, std::string& out) {
  out.assign(length, '\0');
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n =
        ::pread(fd, out.data() + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  out.resize(done);
  return true;
}

// Cuts the file back to `size`, then appends `bytes`; what a failure leaves is cut back again.
bool WriteAt(const std::string& path, std::optional<uint64_t> cut_to, const std::string& bytes,
             Host* host) {
  std::error_code ignored;
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  std::filesystem::create_directories(parent, ignored);
  const bool existed = std::filesystem::exists(path, ignored);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    ShowWriteError(path, errno, host);
    return false;
  }
  int code = 0;
  if (cut_to && ::ftruncate(fd, static_cast<off_t>(*cut_to)) != 0) code = errno;
  const off_t start = code == 0 ? ::lseek(fd, 0, SEEK_END) : -1;
  if (code == 0 && start < 0) code = errno;
  std::size_t done = 0;
  while (code == 0 && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) code = errno;
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  if (code == 0 && ::fdatasync(fd) != 0) code = errno;
  if (code != 0 && start >= 0 && ::ftruncate(fd, start) != 0) {
    // The error that led here is the one reported; a cut-off block left behind is found by the
    // next recovery as one.
  }
  if (::close(fd) != 0 && code == 0) code = errno;
  if (code == 0 && !existed && !SyncFolder(parent.string())) code = errno;
  if (code != 0) {
    ShowWriteError(path, code, host);
    return false;
  }
  return true;
}

// The text without its lines that give the time of writing, which a recovery cannot always make
// as the run's end made it (its list of outputs begun lost); those lines go to `times`.
std::string WithoutWritingTime(std::string_view text, std::vector<std::string_view>& times) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    end = end == std::string_view::npos ? text.size() : end + 1;
    const std::string_view line = text.substr(at, end - at);
    if (line.rfind("  Date and time", 0) == 0) {
      times.push_back(line);
    } else {
      out.append(line);
    }
    at = end;
  }
  return out;
}

// The milliseconds of the day of a time-of-writing line ("..., 9:00:05.810"); -1 when it holds
// none.
int64_t ClockOf(std::string_view line) {
  const std::size_t comma = line.rfind(", ");
  if (comma == std::string_view::npos) return -1;
  int h = 0, m = 0, sec = 0, ms = 0;
  const std::string clock(line.substr(comma + 2));
  if (std::sscanf(clock.c_str(), "%d:%d:%d.%d", &h, &m, &sec, &ms) != 4) return -1;
  return ((int64_t{h} * 60 + m) * 60 + sec) * 1000 + ms;
}

// Whether two times of writing can be those of one run's end: the same date, and clocks a few
// seconds apart at most (the end writes its files right after the run's last event). Two runs
// are never that close, and their blocks may differ in nothing else (one killed early, before
// any trial, with the same parameters).
bool SameWriting(std::string_view ours, std::string_view theirs) {
  const std::size_t comma = ours.rfind(", ");
  if (comma == std::string_view::npos || theirs.substr(0, comma) != ours.substr(0, comma)) {
    return false;
  }
  const int64_t a = ClockOf(ours);
  const int64_t b = ClockOf(theirs);
  return a >= 0 && b >= 0 && (a > b ? a - b : b - a) <= 5000;
}

// Whether the file of `size` bytes at `path` ends with `block`, its times of writing aside.
bool EndsWithBlock(const std::string& path, uint64_t size, const std::string& block) {
  if (block.empty()) return false;
  const uint64_t look = std::min<uint64_t>(size, block.size() + 256);
  std::string tail;
  if (!ReadRange(path, size - look, static_cast<std::size_t>(look), tail)) return false;
  std::vector<std::string_view> our_times;
  std::vector<std::string_view> their_times;
  const std::string ours = WithoutWritingTime(block, our_times);
  const std::string theirs = WithoutWritingTime(tail, their_times);
  if (theirs.size() < ours.size() ||
      theirs.compare(theirs.size() - ours.size(), ours.size(), ours) != 0 ||
      their_times.size() < our_times.size()) {
    return false;
  }
  // The block's own times are the tail's last ones.
  const std::size_t skip = their_times.size() - our_times.size();
  for (std::size_t i = 0; i < our_times.size(); ++i) {
    if (!SameWriting(our_times[i], their_times[skip + i])) return false;
  }
  // The block begins the file or follows a line's end.
  const std::size_t before = theirs.size() - ours.size();
  return before == 0 ? look == size : theirs[before - 1] == '\n';
}

// Where another run's block begins at `start`, or after a part of `expected` there.
struct Following {
  bool found = false;
  bool part_left = false;  // a part of `expected` lies before it
};

// Whether the file holds, from `start`, another run's block (it begins with the line `expected`
// begins with, in the same place, but is not `expected`), or a part of `expected` cut short and
// right after it another block (after the empty line a block that follows another gets).
Following FollowingBlock(const std::string& path, uint64_t start, const std::string& expected) {
  const std::size_t separator = expected.rfind("\r\n", 0) == 0 ? 2 : 0;
  const std::size_t line_end = expected.find("\r\n", separator);
  if (line_end == std::string::npos) return {};
  const std::string first_line = expected.substr(separator, line_end + 2 - separator);
  const std::string next_block = "\r\n" + first_line;
  std::string tail;
  if (!ReadRange(path, start, expected.size() + next_block.size(), tail)) return {};
  if (tail.compare(0, separator + first_line.size(), expected, 0, separator + first_line.size()) !=
      0) {
    return {};
  }
  const std::size_t next = tail.find(next_block, separator + 1);
  if (next != std::string::npos && next < expected.size() &&
      expected.compare(0, next, tail, 0, next) == 0) {
    return {true, true};
  }
  return {true, false};
}

}  // namespace

bool AppendToFile(const std::string& path, const std::string& bytes, Host* host) {
  return WriteAt(path, std::nullopt, bytes, host);
}

bool HoldsBlock(const std::string& path, const OutputDone& done) {
  std::error_code error;
  const uint64_t size = std::filesystem::file_size(path, error);
  std::string bytes;
  const uint64_t length = done.end_size - done.start_size;
  return !error && size >= done.end_size && length <= (uint64_t{1} << 30) &&
         ReadRange(path, done.start_size, length, bytes) && bytes.size() == length &&
         Crc32(bytes.data(), bytes.size()) == done.crc;
}

bool ReplaceFile(const std::string& path, const std::string& bytes, Host* host) {
  const std::string part = path + ".part";
  ::unlink(part.c_str());
  if (!WriteAt(part, std::nullopt, bytes, host)) return false;
  if (::rename(part.c_str(), path.c_str()) != 0) {
    ShowWriteError(path, errno, host);
    ::unlink(part.c_str());
    return false;
  }
  return SyncFolder(std::filesystem::path(path).parent_path().string());
}

BlockOutcome RestoreBlock(const std::string& path, const std::string& block,
                          const std::optional<OutputBegun>& begun,
                          const std::optional<OutputDone>& done, bool cut_back_freely, Host* host) {
  using Kind = BlockOutcome::Kind;
  std::error_code error;
  const bool exists = std::filesystem::exists(path, error);
  const uint64_t size = exists ? std::filesystem::file_size(path, error) : 0;
  if (exists && error) {
    ShowWriteError(path, error.value(), host);
    return {Kind::Failed, {}};
  }

  const auto written = [&](Kind kind, uint64_t at, const std::string& bytes) {
    return BlockOutcome{kind, {"", at, at + bytes.size(), Crc32(bytes.data(), bytes.size())}};
  };
  // Whatever the journal says of the end, a file that ends with the run's block has it: it is
  // never appended twice, a damaged or lost list of outputs begun included.
  if (exists && EndsWithBlock(path, size, block)) return {Kind::Found, {}};

  if (done) {
    // The end completed the block; what the disk holds is checked, not trusted.
    if (exists && HoldsBlock(path, *done)) return {Kind::Found, {}};
    if (!exists) {
      return WriteAt(path, std::nullopt, block, host) ? written(Kind::Wrote, 0, block)
                                                      : BlockOutcome{Kind::Failed, {}};
    }
    if (size == done->start_size) {
      // Cut back to where the block began: it goes there again.
      const std::string bytes = (size > 0 ? "\r\n" : "") + block;
      return WriteAt(path, std::nullopt, bytes, host) ? written(Kind::Wrote, size, bytes)
                                                      : BlockOutcome{Kind::Failed, {}};
    }
    return {Kind::FoundChanged, {}};
  }

  // The block as the run's end would write it: after an empty line in a file that was there.
  const bool was_there = begun ? begun->existed : exists;
  const std::string expected = (was_there ? "\r\n" : "") + block;
  const uint64_t start = begun ? begun->start_size : size;

  if (!exists) {
    // Gone since (or never made): the block alone makes the file.
    return WriteAt(path, std::nullopt, block, host) ? written(Kind::Wrote, 0, block)
                                                    : BlockOutcome{Kind::Failed, {}};
  }
  if (size <= start) {
    // Nothing of the block is there (a file cut shorter since cannot hold it either).
    const std::string bytes = size == 0 && !was_there ? block : "\r\n" + block;
    const std::string& append = size == start ? expected : bytes;
    return WriteAt(path, std::nullopt, append, host) ? written(Kind::Wrote, size, append)
                                                     : BlockOutcome{Kind::Failed, {}};
  }
  std::string tail;
  const std::size_t look =
      static_cast<std::size_t>(std::min<uint64_t>(size - start, expected.size()));
  if (!ReadRange(path, start, look, tail) || tail.size() != look) {
    ShowWriteError(path, EIO, host);
    return {Kind::Failed, {}};
  }
  if (tail.size() == expected.size() && tail == expected) return {Kind::Found, {}};
  // The end stopped part-way through the block, and nothing came after it: that part is the
  // run's own, and the whole block replaces it.
  const bool own_part =
      size - start < expected.size() && expected.compare(0, tail.size(), tail) == 0;
  if (own_part || cut_back_freely) {
    return WriteAt(path, start, expected, host) ? written(Kind::Rewrote, start, expected)
                                                : BlockOutcome{Kind::Failed, {}};
  }
  // A run played after the kill appended its own block where this one was to go, perhaps after
  // the part of this one the end had written: those bytes are that run's, and stay where they
  // are; the whole block follows them, as any later run's would.
  const Following following = FollowingBlock(path, start, expected);
  if (following.found) {
    const std::string bytes = "\r\n" + block;
    BlockOutcome outcome = WriteAt(path, std::nullopt, bytes, host)
                               ? written(Kind::WroteAfterOthers, size, bytes)
                               : BlockOutcome{Kind::Failed, {}};
    outcome.part_left = following.part_left;
    return outcome;
  }
  return {Kind::Conflict, {}};
}

}  // namespace dualtask::journal
