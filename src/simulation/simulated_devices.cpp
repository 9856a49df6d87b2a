/*
 * Passes the participant's presses to whichever handler the window has set; a toggle on a closed
 * port or a release with no capture in force does nothing.
 */
#include "simulation/simulated_devices.h"

namespace dualtask::simulation {

void SimulatedSerialPort::ToggleCts() {
  if (connected_ && OnCTSChange) OnCTSChange({});
}

void SimulatedSerialPort::ToggleDsr() {
  if (connected_ && OnDSRChange) OnDSRChange({});
}

bool SimulatedJoystick::Capture(uint32_t, uint32_t, bool, JoystickButtonUp on_button_up) {
  on_button_up_ = std::move(on_button_up);
  return true;
}

void SimulatedJoystick::Release(uint32_t) {
  on_button_up_ = nullptr;
}

void SimulatedJoystick::ReleaseButton(int button) {
  // Any number but 1 counts as button 2.
  if (on_button_up_) on_button_up_(button == 1 ? JOY_BUTTON1CHG : JOY_BUTTON2CHG, {});
}

}  // namespace dualtask::simulation
