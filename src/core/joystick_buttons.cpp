#include "core/joystick_buttons.h"

#include "core/response_devices.h"

namespace dualtask {

void JoystickButtonGatherer::Released(int button) {
  if (button >= 0 && button < 4) pending_ |= JOY_BUTTON1CHG << button;
}

uint32_t JoystickButtonGatherer::TakeReleaseFlags() {
  const uint32_t flags = pending_;
  pending_ = 0;
  return flags;
}

char JoystickButtonResponse(uint32_t wparam) {
  if ((wparam & JOY_BUTTON1CHG) != 0) return '<';
  if ((wparam & JOY_BUTTON2CHG) != 0) return '>';
  return 0;
}

}  // namespace dualtask
