#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "trigger/trigger_output.h"

namespace dualtask::trigger {

// The system calls a parallel port is driven through, so that tests can stand in for a port.
class PpdevCalls {
 public:
  virtual ~PpdevCalls() = default;
  // As open(2), ioctl(2) and close(2): -1 and errno on failure.
  virtual int Open(const char* path, int flags) = 0;
  virtual int Ioctl(int fd, unsigned long request, void* argument) = 0;
  virtual int Close(int fd) = 0;
};

// The real calls.
std::shared_ptr<PpdevCalls> SystemPpdevCalls();

// A parallel port through Linux ppdev: claimed for the program alone, the data lines set to
// output, a marker put on them and taken back to 0 after the pulse. Released when destroyed.
class ParallelTriggerOutput final : public TriggerOutput {
 public:
  // nullptr and the reason (naming the device and the step) when the port cannot be had.
  static std::unique_ptr<ParallelTriggerOutput> Open(
      const std::string& device, std::chrono::milliseconds pulse, std::string* reason,
      std::shared_ptr<PpdevCalls> calls = SystemPpdevCalls());
  ~ParallelTriggerOutput() override;

  WriteResult Write(uint8_t code) noexcept override;
  std::chrono::milliseconds PulseWidth() const override { return pulse_; }
  WriteResult Reset() noexcept override { return Write(0); }
  const std::string& Device() const override { return device_; }

 private:
  ParallelTriggerOutput(std::shared_ptr<PpdevCalls> calls, int fd, std::string device,
                        std::chrono::milliseconds pulse);
  std::shared_ptr<PpdevCalls> calls_;
  int fd_;
  std::string device_;
  std::chrono::milliseconds pulse_;
};

}  // namespace dualtask::trigger
