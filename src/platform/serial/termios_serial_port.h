#pragma once

#include <termios.h>

#include <memory>
#include <string>

#include "core/response_devices.h"
#include "core/serial_lines.h"

namespace dualtask::serial {

// The device file for a port name as the operator or a study script gives it:
//   "/dev/ttyUSB0" or any name with a "/"  → used as it is;
//   "COM1", "com3" (COM and a number >= 1) → /dev/ttyS0, /dev/ttyS2 (the first serial port is
//                                             COM1 on the machines the studies came from);
//   any other name, e.g. "ttyUSB0"         → /dev/ttyUSB0.
// The empty name stays empty (no port).
std::string SerialDevicePath(const std::string& name);

// The terminal settings a device had before the program changed them, put back by Restore (or
// on destruction), so that a port the program opened and let go of is left as it was found.
class SavedTerminalSettings {
 public:
  // Reads the settings of `fd`; saved() is false when that fails (not a terminal).
  explicit SavedTerminalSettings(int fd);
  ~SavedTerminalSettings() { Restore(); }
  SavedTerminalSettings(const SavedTerminalSettings&) = delete;
  SavedTerminalSettings& operator=(const SavedTerminalSettings&) = delete;

  bool saved() const { return saved_; }
  // Writes the saved settings back once; later calls do nothing. The descriptor must be open.
  void Restore();

 private:
  int fd_;
  termios settings_{};
  bool saved_ = false;
};

// Opens the port at 9600 baud, 8 data bits, no parity, one stop bit, without any flow control,
// with DTR and RTS held inactive, and returns its CTS/DSR lines. Throws std::runtime_error with a
// text naming the port and the system's reason, also for a device without modem status lines
// (a pseudo-terminal, a plain file).
std::unique_ptr<ModemLineSource> OpenTermiosLineSource(const std::string& name);

// The program's serial port: a WatchedSerialPort on termios devices. Its watcher thread waits in
// the kernel for CTS/DSR changes and posts them to the main thread through `post_to_main`.
class TermiosSerialPort final : public WatchedSerialPort {
 public:
  explicit TermiosSerialPort(PostToMain post_to_main)
      : WatchedSerialPort(&OpenTermiosLineSource, std::move(post_to_main)) {}
};

}  // namespace dualtask::serial
