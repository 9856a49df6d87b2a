#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace dualtask::trigger {

// A pseudo-terminal pair: the program writes to the slave's path as to a serial port, the test
// reads what arrived at the master.
class PtyPair {
 public:
  PtyPair() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0) return;
    slave_path_ = name;
    // The master's side raw as well: no byte of a marker is taken for a control character.
    termios settings{};
    if (::tcgetattr(master_, &settings) == 0) {
      ::cfmakeraw(&settings);
      ::tcsetattr(master_, TCSANOW, &settings);
    }
  }
  ~PtyPair() { CloseMaster(); }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool ok() const { return master_ >= 0 && !slave_path_.empty(); }
  const std::string& slave_path() const { return slave_path_; }
  void CloseMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

  // Reads until `count` bytes arrived or `timeout` passed with nothing new.
  std::vector<int> Read(std::size_t count,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(2000)) {
    std::vector<int> bytes;
    while (bytes.size() < count) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) break;
      unsigned char buffer[256];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
  }

 private:
  int master_ = -1;
  std::string slave_path_;
};

}  // namespace dualtask::trigger
