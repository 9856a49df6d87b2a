#include "platform/serial/termios_serial_port.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace dualtask::serial {
namespace {

// The watcher thread sleeps inside the TIOCMIWAIT ioctl, which neither closing the descriptor
// nor anything else on the descriptor ends; a signal does (the wait is interruptible and the
// handler is installed without SA_RESTART, so the ioctl returns EINTR). The handler does nothing.
int WakeSignal() {
  return SIGRTMIN + 4;
}

void InstallWakeHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(WakeSignal(), &action, nullptr);
  });
}

bool IsComName(const std::string& name) {
  if (name.size() < 4) return false;
  if (std::toupper(static_cast<unsigned char>(name[0])) != 'C' ||
      std::toupper(static_cast<unsigned char>(name[1])) != 'O' ||
      std::toupper(static_cast<unsigned char>(name[2])) != 'M') {
    return false;
  }
  if (name[3] == '0') return false;
  for (std::size_t i = 3; i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
  }
  return name.size() <= 6;
}

[[noreturn]] void ThrowOpenError(const std::string& name, const std::string& path, int code,
                                 const std::string& detail = {}) {
  std::string text = "Cannot open serial port " + name;
  if (path != name) text += " (" + path + ")";
  text += ": ";
  text += detail.empty() ? std::strerror(code) : detail + " (" + std::strerror(code) + ")";
  if (code == EACCES) {
    text += "; the user must be a member of the group that owns the device (usually dialout)";
  }
  text += ".";
  throw std::runtime_error(text);
}

class TermiosLineSource final : public ModemLineSource {
 public:
  TermiosLineSource(int fd, std::unique_ptr<SavedTerminalSettings> found, bool has_counts)
      : fd_(fd), found_(std::move(found)), has_counts_(has_counts) {}
  ~TermiosLineSource() override {
    found_->Restore();
    ::close(fd_);
  }

  ModemLineSnapshot Read() override {
    ModemLineSnapshot snapshot;
    int status = 0;
    if (::ioctl(fd_, TIOCMGET, &status) != 0) Fail();
    snapshot.cts = (status & TIOCM_CTS) != 0;
    snapshot.dsr = (status & TIOCM_DSR) != 0;
    if (has_counts_) {
      serial_icounter_struct counts{};
      if (::ioctl(fd_, TIOCGICOUNT, &counts) != 0) Fail();
      snapshot.has_counts = true;
      snapshot.cts_count = static_cast<uint32_t>(counts.cts);
      snapshot.dsr_count = static_cast<uint32_t>(counts.dsr);
      last_cts_count_ = counts.cts;
      last_dsr_count_ = counts.dsr;
    }
    return snapshot;
  }

  void Wait() override {
    {
      std::lock_guard lock(mutex_);
      if (interrupted_) return;
      waiter_ = pthread_self();
      has_waiter_ = true;
    }
    if (!polling_) {
      sigset_t wake;
      sigemptyset(&wake);
      sigaddset(&wake, WakeSignal());
      pthread_sigmask(SIG_UNBLOCK, &wake, nullptr);
      // The kernel's wait only sees changes after it starts; one that came since the last Read
      // would otherwise wait for the next change to be reported.
      if (has_counts_ && CountsMovedSinceRead()) return;
      if (::ioctl(fd_, TIOCMIWAIT, TIOCM_CTS | TIOCM_DSR) == 0) return;
      const int code = errno;
      if (code == EINTR) return;
      if (code != EINVAL && code != ENOTTY && code != ENOSYS) Fail(code);
      // The driver cannot wait for modem changes: look every 2 ms instead.
      polling_ = true;
      return;
    }
    std::unique_lock lock(mutex_);
    woken_.wait_for(lock, std::chrono::milliseconds(2), [this] { return interrupted_; });
  }

  void Interrupt() override {
    std::lock_guard lock(mutex_);
    interrupted_ = true;
    if (has_waiter_) pthread_kill(waiter_, WakeSignal());
    woken_.notify_all();
  }

 private:
  bool CountsMovedSinceRead() {
    serial_icounter_struct counts{};
    if (::ioctl(fd_, TIOCGICOUNT, &counts) != 0) return true;  // let Read report the failure
    return counts.cts != last_cts_count_ || counts.dsr != last_dsr_count_;
  }

  [[noreturn]] void Fail(int code = errno) { throw std::runtime_error(std::strerror(code)); }

  const int fd_;
  const std::unique_ptr<SavedTerminalSettings> found_;
  const bool has_counts_;
  // Watcher thread only (and the opener before the thread starts).
  int last_cts_count_ = 0;
  int last_dsr_count_ = 0;
  bool polling_ = false;
  // Shared with Interrupt.
  std::mutex mutex_;
  std::condition_variable woken_;
  bool interrupted_ = false;
  bool has_waiter_ = false;
  pthread_t waiter_{};
};

}  // namespace

SavedTerminalSettings::SavedTerminalSettings(int fd) : fd_(fd) {
  saved_ = ::tcgetattr(fd_, &settings_) == 0;
}

void SavedTerminalSettings::Restore() {
  if (!saved_) return;
  saved_ = false;
  ::tcsetattr(fd_, TCSANOW, &settings_);
}

std::string SerialDevicePath(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return name;
  if (IsComName(name)) return "/dev/ttyS" + std::to_string(std::stoi(name.substr(3)) - 1);
  return "/dev/" + name;
}

std::unique_ptr<ModemLineSource> OpenTermiosLineSource(const std::string& name) {
  const std::string path = SerialDevicePath(name);
  if (path.empty()) throw std::runtime_error("Cannot open serial port: no port name given.");
  // Non-blocking, so that the open does not wait for a carrier that a response box never gives.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) ThrowOpenError(name, path, errno);
  struct FdGuard {
    int fd;
    bool keep = false;
    ~FdGuard() {
      if (!keep) ::close(fd);
    }
  } guard{fd};

  // Declared after the guard, so on every failure below the settings go back before the close.
  auto found = std::make_unique<SavedTerminalSettings>(fd);
  if (!found->saved()) ThrowOpenError(name, path, errno, "not a serial device");
  termios settings{};
  if (::tcgetattr(fd, &settings) != 0) ThrowOpenError(name, path, errno, "not a serial device");
  ::cfmakeraw(&settings);
  settings.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
  settings.c_cflag |= CS8 | CLOCAL | CREAD;
  settings.c_iflag &= ~(IXON | IXOFF | IXANY);
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  ::cfsetispeed(&settings, B9600);
  ::cfsetospeed(&settings, B9600);
  if (::tcsetattr(fd, TCSANOW, &settings) != 0) ThrowOpenError(name, path, errno);

  // Opening raised DTR and RTS; the box must not see them active.
  const int outputs = TIOCM_DTR | TIOCM_RTS;
  if (::ioctl(fd, TIOCMBIC, &outputs) != 0) {
    ThrowOpenError(name, path, errno, "the device has no modem control lines");
  }
  int status = 0;
  if (::ioctl(fd, TIOCMGET, &status) != 0) {
    ThrowOpenError(name, path, errno, "the device has no modem status lines");
  }
  // Drivers that track modem status changes (8250, FTDI, Prolific, CH34x, CDC-ACM) answer this;
  // those that do not refuse it, and their changes are then seen from the levels alone.
  serial_icounter_struct counts{};
  const bool has_counts = ::ioctl(fd, TIOCGICOUNT, &counts) == 0;

  InstallWakeHandler();
  guard.keep = true;
  return std::make_unique<TermiosLineSource>(fd, std::move(found), has_counts);
}

}  // namespace dualtask::serial
