/*
 * Drives a parallel port's data lines through ppdev ioctls, all of them passed through a
 * PpdevCalls object. Open works in a fixed order (open, claim, set the direction, zero the lines)
 * and only then builds the object, whose destructor gives the port back. Write leaves its code
 * standing on the lines, so the caller has to wait PulseWidth and then call Reset to end the
 * pulse.
 */
#include "platform/trigger/parallel_trigger_output.h"

#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dualtask::trigger {

namespace {

class SystemCalls final : public PpdevCalls {
 public:
  int Open(const char* path, int flags) override { return ::open(path, flags); }
  int Ioctl(int fd, unsigned long request, void* argument) override {
    return ::ioctl(fd, request, argument);
  }
  int Close(int fd) override { return ::close(fd); }
};

}  // namespace

std::shared_ptr<PpdevCalls> SystemPpdevCalls() {
  return std::make_shared<SystemCalls>();
}

std::unique_ptr<ParallelTriggerOutput> ParallelTriggerOutput::Open(
    const std::string& device, std::chrono::milliseconds pulse, std::string* reason,
    std::shared_ptr<PpdevCalls> calls) {
  const int fd = calls->Open(device.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    *reason = device + ": " + std::strerror(errno);
    return nullptr;
  }
  // Builds the reason before Close, since Close may overwrite errno.
  const auto fail = [&](const char* step) {
    *reason = device + ": " + step + ": " + std::strerror(errno);
    calls->Close(fd);
    return nullptr;
  };
  // Exclusive use is asked for first; a port shared with a printer driver is still usable.
  calls->Ioctl(fd, PPEXCL, nullptr);
  if (calls->Ioctl(fd, PPCLAIM, nullptr) != 0) return fail("the port could not be claimed");
  // 0 makes the port drive the data lines; a nonzero value would turn them to input.
  int forward = 0;
  if (calls->Ioctl(fd, PPDATADIR, &forward) != 0) {
    calls->Ioctl(fd, PPRELEASE, nullptr);
    return fail("the data lines could not be set to output");
  }
  unsigned char zero = 0;
  if (calls->Ioctl(fd, PPWDATA, &zero) != 0) {
    calls->Ioctl(fd, PPRELEASE, nullptr);
    return fail("the data lines could not be written");
  }
  return std::unique_ptr<ParallelTriggerOutput>(
      new ParallelTriggerOutput(std::move(calls), fd, device, pulse));
}

ParallelTriggerOutput::ParallelTriggerOutput(std::shared_ptr<PpdevCalls> calls, int fd,
                                             std::string device, std::chrono::milliseconds pulse)
    : calls_(std::move(calls)), fd_(fd), device_(std::move(device)), pulse_(pulse) {}

ParallelTriggerOutput::~ParallelTriggerOutput() {
  // The lines are zeroed while the claim still holds, because ppdev refuses data writes from a
  // descriptor that has not claimed the port.
  unsigned char zero = 0;
  calls_->Ioctl(fd_, PPWDATA, &zero);
  calls_->Ioctl(fd_, PPRELEASE, nullptr);
  calls_->Close(fd_);
}

WriteResult ParallelTriggerOutput::Write(uint8_t code) noexcept {
  unsigned char data = code;
  if (calls_->Ioctl(fd_, PPWDATA, &data) == 0) return {};
  const int error = errno;
  // Errors that may pass come back as kBusy; other errno values count as the port being gone.
  if (error == EAGAIN || error == EBUSY || error == EINTR) return {WriteOutcome::kBusy, error};
  return {WriteOutcome::kGone, error};
}

}  // namespace dualtask::trigger
