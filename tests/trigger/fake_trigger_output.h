#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "trigger/trigger_output.h"

namespace dualtask::trigger {

// An output that keeps what it was given. Outcomes queued in `script` answer the next writes
// (then every write succeeds); a held output makes each write wait until Release.
class FakeTriggerOutput final : public TriggerOutput {
 public:
  struct Shared {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<int> writes;  // codes written, resets as -1
    std::deque<WriteResult> script;
    bool held = false;
  };

  explicit FakeTriggerOutput(std::shared_ptr<Shared> shared,
                             std::chrono::milliseconds pulse = std::chrono::milliseconds(0))
      : shared_(std::move(shared)), pulse_(pulse) {}

  WriteResult Write(uint8_t code) noexcept override { return Take(code); }
  std::chrono::milliseconds PulseWidth() const override { return pulse_; }
  WriteResult Reset() noexcept override { return Take(-1); }
  const std::string& Device() const override { return device_; }

 private:
  WriteResult Take(int code) {
    std::unique_lock<std::mutex> guard(shared_->lock);
    shared_->changed.wait(guard, [&] { return !shared_->held; });
    WriteResult result;
    if (!shared_->script.empty()) {
      result = shared_->script.front();
      shared_->script.pop_front();
    }
    if (result.outcome == WriteOutcome::kWritten) shared_->writes.push_back(code);
    shared_->changed.notify_all();
    return result;
  }

  std::shared_ptr<Shared> shared_;
  std::chrono::milliseconds pulse_;
  std::string device_ = "/dev/fake";
};

}  // namespace dualtask::trigger
