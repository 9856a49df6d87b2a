#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "experiment/response_devices.h"

namespace dualtask {

// The modem status inputs of an open serial port at one moment. Drivers that count transitions
// (most do) also give the running count of changes per line, which is what makes a press and
// release between two looks count as two changes.
struct ModemLineSnapshot {
  bool cts = false;
  bool dsr = false;
  bool has_counts = false;
  uint32_t cts_count = 0;
  uint32_t dsr_count = 0;
};

struct LineChanges {
  uint32_t cts = 0;
  uint32_t dsr = 0;
};

// Changes between two snapshots: the difference of the counts when both have them (counts wrap,
// the unsigned difference does too), otherwise one change for each line whose level differs.
// Levels are not mixed with counts, since the two are not read at the same instant and mixing
// them would count one transition twice.
LineChanges ChangesBetween(const ModemLineSnapshot& before, const ModemLineSnapshot& after);

// An open serial port's modem status lines, as the watcher thread sees them. The termios back
// end implements it on a device; tests use a fake, since pseudo-terminals have no modem lines.
class ModemLineSource {
 public:
  virtual ~ModemLineSource() = default;
  // Throws std::runtime_error when the device can no longer be read (unplugged).
  virtual ModemLineSnapshot Read() = 0;
  // Blocks until a line may have changed since the last Read, or until Interrupt. May return
  // early without a change. Throws std::runtime_error like Read.
  virtual void Wait() = 0;
  // From another thread: makes a Wait in progress, or the next one, return soon. A wake-up may be
  // lost if it races with entering the wait, so the stopper repeats it until the thread is done.
  virtual void Interrupt() = 0;
};

// The thread that waits on a line source and reports changes. Both callbacks run on the watcher
// thread; the failure callback runs at most once, after which the thread ends. Changes are stamped
// with the monotonic clock the moment the wait returned, before anything else is done with them.
class SerialLineWatcher {
 public:
  using ChangeCallback = std::function<void(LineChanges, ResponseStamp)>;
  using FailureCallback = std::function<void(const std::string& reason)>;

  // Takes the baseline snapshot on the calling thread (throws as Read does), so every change
  // after construction is reported; then starts the thread.
  SerialLineWatcher(std::unique_ptr<ModemLineSource> source, ChangeCallback on_change,
                    FailureCallback on_failure);
  // Stops and joins the thread, then closes the source.
  ~SerialLineWatcher();
  SerialLineWatcher(const SerialLineWatcher&) = delete;
  SerialLineWatcher& operator=(const SerialLineWatcher&) = delete;

  void Stop();

 private:
  void Run(ModemLineSnapshot last);

  std::unique_ptr<ModemLineSource> source_;
  ChangeCallback on_change_;
  FailureCallback on_failure_;
  std::mutex mutex_;
  std::condition_variable exited_cv_;
  bool stop_ = false;
  bool exited_ = false;
  std::thread thread_;
};

// The response box port: a SerialPort whose line changes reach OnCTSChange and OnDSRChange on the
// main thread, one call per change, each with the time its wait returned. All members are for the
// main thread.
class WatchedSerialPort : public SerialPort {
 public:
  // Opens the device for a port name; throws std::runtime_error naming the port and the reason.
  using Opener = std::function<std::unique_ptr<ModemLineSource>(const std::string& name)>;

  WatchedSerialPort(Opener opener, PostToMain post_to_main);
  ~WatchedSerialPort() override;

  // While open, a different name closes the port and opens the new one.
  void SetPort(const std::string& name) override;
  const std::string& Port() const override { return port_; }
  // True from a successful Open until Close or until the device failed.
  bool Connected() const override;
  std::string TimeSource() const override;
  // Opens the port when it is not open; an empty name closes it instead.
  void Open() override;
  // After Close returns no handler call arrives, not even one posted before.
  void Close() override;

 private:
  // Shared with the calls posted to the main thread, which may run after this port is gone.
  struct Delivery {
    bool alive = true;
    bool failed = false;
  };

  void Deliver(LineChanges changes, ResponseStamp stamp);

  Opener opener_;
  PostToMain post_to_main_;
  std::string port_ = "COM1";
  std::shared_ptr<Delivery> delivery_;
  std::unique_ptr<SerialLineWatcher> watcher_;
};

}  // namespace dualtask
