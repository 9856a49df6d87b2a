#pragma once

#include <memory>
#include <string>

#include "platform/serial/termios_serial_port.h"
#include "trigger/trigger_output.h"

namespace dualtask::trigger {

// A serial trigger box: raw 8N1 at the given rate, one byte per marker, written without waiting
// (the device is non-blocking: a full output buffer answers kBusy). The terminal settings the
// port had are put back when it is closed.
class SerialTriggerOutput final : public TriggerOutput {
 public:
  // nullptr and the reason (naming the device) when the port cannot be opened or set up.
  static std::unique_ptr<SerialTriggerOutput> Open(const std::string& name, int baud,
                                                   std::string* reason);
  ~SerialTriggerOutput() override;

  WriteResult Write(uint8_t code) noexcept override;
  const std::string& Device() const override { return device_; }

 private:
  SerialTriggerOutput(int fd, std::string device);
  int fd_;
  std::string device_;
  std::unique_ptr<serial::SavedTerminalSettings> saved_;
};

}  // namespace dualtask::trigger
