#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/response_stamp.h"

namespace dualtask {

// Hands a call to the main thread, to run there later in the order posted. Device back ends get
// one at construction, because their handlers must run where the window's logic runs; the program
// wires it to the event loop's queued invocation, tests to a queue they drain. Safe to call from
// any thread.
using PostToMain = std::function<void(std::function<void()>)>;

// The serial port whose CTS and DSR lines carry responses. The back end delivers every line change
// on the main thread through the two handlers, with the time the change was seen.
class SerialPort {
 public:
  virtual ~SerialPort() = default;
  virtual void SetPort(const std::string& name) = 0;
  virtual const std::string& Port() const = 0;
  virtual bool Connected() const = 0;
  // Opens the named port with the window's settings; throws std::runtime_error with a text that
  // names the port and the system's reason when it cannot.
  virtual void Open() = 0;
  virtual void Close() = 0;

  // The log line on how line changes are stamped; empty: not stamped.
  virtual std::string TimeSource() const { return {}; }

  std::function<void(ResponseStamp)> OnCTSChange;
  std::function<void(ResponseStamp)> OnDSRChange;
};

// Joystick button flags of the button-up message (its first parameter).
constexpr uint32_t JOY_BUTTON1CHG = 0x0100;
constexpr uint32_t JOY_BUTTON2CHG = 0x0200;

// Joystick capture: button releases of the captured joystick arrive on the main thread as the
// message's first parameter (the changed-button flags), each with the time the system saw it.
using JoystickButtonUp = std::function<void(uint32_t wparam, ResponseStamp stamp)>;
class JoystickCapture {
 public:
  virtual ~JoystickCapture() = default;
  // Results are informational only: without a joystick no message arrives.
  virtual bool Capture(uint32_t joystick_id, uint32_t period_ms, bool changes_only,
                       JoystickButtonUp on_button_up) = 0;
  virtual void Release(uint32_t joystick_id) = 0;
  // The log line on how releases are stamped; empty: not stamped.
  virtual std::string TimeSource() const { return {}; }
};

// Stand-ins for a machine without response boxes, and for tests.
class NoSerialPort final : public SerialPort {
 public:
  void SetPort(const std::string& name) override { port_ = name; }
  const std::string& Port() const override { return port_; }
  bool Connected() const override { return connected_; }
  void Open() override { connected_ = true; }
  void Close() override { connected_ = false; }

 private:
  std::string port_ = "COM1";
  bool connected_ = false;
};

class NoJoystick final : public JoystickCapture {
 public:
  bool Capture(uint32_t, uint32_t, bool, JoystickButtonUp) override { return false; }
  void Release(uint32_t) override {}
};

}  // namespace dualtask
