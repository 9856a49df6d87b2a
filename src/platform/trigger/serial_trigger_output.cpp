/*
 * Opens a serial device in raw mode and sends each marker code as a single byte. Open checks the
 * baud rate before it touches the device, then hands the descriptor to an object, so a later
 * failed step cleans up through the destructor. The old terminal settings are saved before new
 * ones are applied and put back before the descriptor closes.
 */
#include "platform/trigger/serial_trigger_output.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dualtask::trigger {

namespace {

bool SpeedFor(int baud, speed_t* speed) {
  switch (baud) {
    case 1200:
      *speed = B1200;
      return true;
    case 2400:
      *speed = B2400;
      return true;
    case 4800:
      *speed = B4800;
      return true;
    case 9600:
      *speed = B9600;
      return true;
    case 19200:
      *speed = B19200;
      return true;
    case 38400:
      *speed = B38400;
      return true;
    case 57600:
      *speed = B57600;
      return true;
    case 115200:
      *speed = B115200;
      return true;
    case 230400:
      *speed = B230400;
      return true;
    case 460800:
      *speed = B460800;
      return true;
    case 921600:
      *speed = B921600;
      return true;
    default:
      return false;
  }
}

}  // namespace

std::unique_ptr<SerialTriggerOutput> SerialTriggerOutput::Open(const std::string& name, int baud,
                                                               std::string* reason) {
  const std::string path = serial::SerialDevicePath(name);
  speed_t speed{};
  if (!SpeedFor(baud, &speed)) {
    *reason = path + " cannot run at " + std::to_string(baud) + " baud";
    return nullptr;
  }
  // O_NOCTTY keeps the port from becoming the program's controlling terminal, whose line events
  // could signal the process.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *reason = path + ": " + std::strerror(errno);
    return nullptr;
  }
  std::unique_ptr<SerialTriggerOutput> output(new SerialTriggerOutput(fd, path));
  output->saved_ = std::make_unique<serial::SavedTerminalSettings>(fd);
  termios settings{};
  if (::tcgetattr(fd, &settings) != 0) {
    *reason = path + " is not a serial port: " + std::strerror(errno);
    return nullptr;
  }
  ::cfmakeraw(&settings);
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  settings.c_cflag |= CS8 | CLOCAL | CREAD;
  // cfmakeraw leaves IXOFF and IXANY alone; with IXOFF set, the driver could send flow-control
  // bytes of its own among the markers.
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  ::cfsetispeed(&settings, speed);
  ::cfsetospeed(&settings, speed);
  if (::tcsetattr(fd, TCSANOW, &settings) != 0) {
    *reason =
        path + " did not take 8N1 at " + std::to_string(baud) + " baud: " + std::strerror(errno);
    return nullptr;
  }
  return output;
}

SerialTriggerOutput::SerialTriggerOutput(int fd, std::string device)
    : fd_(fd), device_(std::move(device)) {}

SerialTriggerOutput::~SerialTriggerOutput() {
  // Null when Open failed before saving anything. Restoring needs the descriptor, so it comes
  // before the close.
  if (saved_) saved_->Restore();
  saved_.reset();
  ::close(fd_);
}

WriteResult SerialTriggerOutput::Write(uint8_t code) noexcept {
  // An interrupted write sent nothing, so it is tried once more; a second interruption answers
  // kBusy with EINTR, which bounds the time spent here.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const ssize_t n = ::write(fd_, &code, 1);
    if (n == 1) return {};
    if (n == 0) return {WriteOutcome::kBusy, EAGAIN};
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return {WriteOutcome::kBusy, EAGAIN};
    return {WriteOutcome::kGone, errno};
  }
  return {WriteOutcome::kBusy, EINTR};
}

}  // namespace dualtask::trigger
