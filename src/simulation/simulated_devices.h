#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "experiment/response_devices.h"

namespace dualtask::simulation {

// A response box on a serial port that is always there: the participant's presses toggle its
// lines, and each change reaches the window through the port's handlers, as a real box's would.
class SimulatedSerialPort final : public SerialPort {
 public:
  void SetPort(const std::string& name) override { port_ = name; }
  const std::string& Port() const override { return port_; }
  bool Connected() const override { return connected_; }
  void Open() override { connected_ = true; }
  void Close() override { connected_ = false; }

  // One change of the line: a press and a release are two.
  void ToggleCts();
  void ToggleDsr();

 private:
  std::string port_;
  bool connected_ = false;
};

// A joystick whose button releases go to the window that captured it.
class SimulatedJoystick final : public JoystickCapture {
 public:
  bool Capture(uint32_t joystick_id, uint32_t period_ms, bool changes_only,
               JoystickButtonUp on_button_up) override;
  void Release(uint32_t joystick_id) override;

  // Button 1 or 2 released.
  void ReleaseButton(int button);

 private:
  JoystickButtonUp on_button_up_;
};

}  // namespace dualtask::simulation
