#pragma once

// A device that takes marker bytes: a serial trigger box or a parallel port's data lines. The
// back ends live in platform/trigger; tests use fakes.

#include <chrono>
#include <cstdint>
#include <string>

namespace dualtask::trigger {

enum class WriteOutcome : uint8_t {
  kWritten,
  kBusy,  // the device did not take the byte at once; it was not sent
  kGone,  // the device failed (unplugged); nothing more can be sent to it
};

struct WriteResult {
  WriteOutcome outcome = WriteOutcome::kWritten;
  int error = 0;  // the system's error number when not written
};

class TriggerOutput {
 public:
  virtual ~TriggerOutput() = default;
  // Puts the code on the device without waiting for it: a device that would make the caller
  // wait answers kBusy. Called from one thread at a time (the marker sender's).
  virtual WriteResult Write(uint8_t code) noexcept = 0;
  // How long a written code stays on the lines before Reset puts them back to 0; zero for a byte
  // stream, which needs no reset.
  virtual std::chrono::milliseconds PulseWidth() const { return std::chrono::milliseconds(0); }
  virtual WriteResult Reset() noexcept { return {}; }
  // The device as the operator named it, e.g. "/dev/ttyUSB1".
  virtual const std::string& Device() const = 0;
};

}  // namespace dualtask::trigger
