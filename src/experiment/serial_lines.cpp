#include "experiment/serial_lines.h"

#include <chrono>
#include <exception>
#include <stdexcept>
#include <utility>

#include "recording/log.h"

namespace dualtask {

LineChanges ChangesBetween(const ModemLineSnapshot& before, const ModemLineSnapshot& after) {
  if (before.has_counts && after.has_counts) {
    return {after.cts_count - before.cts_count, after.dsr_count - before.dsr_count};
  }
  return {before.cts != after.cts ? 1u : 0u, before.dsr != after.dsr ? 1u : 0u};
}

SerialLineWatcher::SerialLineWatcher(std::unique_ptr<ModemLineSource> source,
                                     ChangeCallback on_change, FailureCallback on_failure)
    : source_(std::move(source)),
      on_change_(std::move(on_change)),
      on_failure_(std::move(on_failure)) {
  ModemLineSnapshot baseline = source_->Read();
  thread_ = std::thread([this, baseline] { Run(baseline); });
}

SerialLineWatcher::~SerialLineWatcher() {
  Stop();
}

void SerialLineWatcher::Stop() {
  if (!thread_.joinable()) return;
  std::unique_lock lock(mutex_);
  stop_ = true;
  // A wake-up sent just before the thread enters its wait is lost, so keep sending until the
  // thread says it has left the loop.
  while (!exited_) {
    lock.unlock();
    source_->Interrupt();
    lock.lock();
    exited_cv_.wait_for(lock, std::chrono::milliseconds(5), [this] { return exited_; });
  }
  lock.unlock();
  thread_.join();
}

void SerialLineWatcher::Run(ModemLineSnapshot last) {
  auto stopping = [this] {
    std::lock_guard lock(mutex_);
    return stop_;
  };
  try {
    while (!stopping()) {
      source_->Wait();
      const ResponseStamp stamp = ResponseStamp::At(MonotonicNowNs());
      if (stopping()) break;
      const ModemLineSnapshot now = source_->Read();
      const LineChanges changes = ChangesBetween(last, now);
      last = now;
      if (changes.cts != 0 || changes.dsr != 0) on_change_(changes, stamp);
    }
  } catch (const std::exception& error) {
    // A failure while stopping is the port going away under us, not news for the operator.
    if (!stopping()) on_failure_(error.what());
  }
  std::lock_guard lock(mutex_);
  exited_ = true;
  exited_cv_.notify_all();
}

WatchedSerialPort::WatchedSerialPort(Opener opener, PostToMain post_to_main)
    : opener_(std::move(opener)), post_to_main_(std::move(post_to_main)) {}

WatchedSerialPort::~WatchedSerialPort() {
  Close();
}

void WatchedSerialPort::SetPort(const std::string& name) {
  if (name == port_) return;
  const bool reopen = watcher_ != nullptr;
  Close();
  port_ = name;
  if (reopen) Open();
}

bool WatchedSerialPort::Connected() const {
  return watcher_ != nullptr && !delivery_->failed;
}

std::string WatchedSerialPort::TimeSource() const {
  return "serial port " + port_ +
         ": CTS and DSR stamped when the modem-status wait returns, on the port's own thread";
}

void WatchedSerialPort::Open() {
  if (port_.empty()) {
    Close();
    return;
  }
  if (watcher_ != nullptr) return;
  std::unique_ptr<ModemLineSource> source = opener_(port_);
  auto delivery = std::make_shared<Delivery>();
  const std::string port = port_;
  auto on_change = [this, delivery](LineChanges changes, ResponseStamp stamp) {
    post_to_main_([this, delivery, changes, stamp] {
      if (delivery->alive) Deliver(changes, stamp);
    });
  };
  auto on_failure = [post = post_to_main_, delivery, port](const std::string& reason) {
    post([delivery, port, reason] {
      if (!delivery->alive) return;
      delivery->failed = true;
      AddLogLine("Serial port " + port + " stopped working (" + reason +
                 "); its lines give no answers for the rest of the session.");
    });
  };
  try {
    watcher_ = std::make_unique<SerialLineWatcher>(std::move(source), std::move(on_change),
                                                   std::move(on_failure));
  } catch (const std::runtime_error& error) {
    // The first look at the lines failed: the device went away just after opening.
    throw std::runtime_error("Cannot open serial port " + port + ": " + error.what() + ".");
  }
  delivery_ = std::move(delivery);
}

void WatchedSerialPort::Close() {
  if (watcher_ == nullptr) return;
  // Calls already posted see this and do nothing; the watcher posts no more once stopped.
  delivery_->alive = false;
  watcher_.reset();
}

void WatchedSerialPort::Deliver(LineChanges changes, ResponseStamp stamp) {
  // One handler call per change; the handler is looked up again before each call, since a
  // handler may unbind handlers or close the port.
  const std::shared_ptr<Delivery> delivery = delivery_;
  for (uint32_t i = 0; i < changes.cts && delivery->alive; ++i) {
    if (OnCTSChange) OnCTSChange(stamp);
  }
  for (uint32_t i = 0; i < changes.dsr && delivery->alive; ++i) {
    if (OnDSRChange) OnDSRChange(stamp);
  }
}

}  // namespace dualtask
