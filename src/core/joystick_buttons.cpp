/*
 * Turns button flags into a response character, testing button 1 first.
 */
#include "core/joystick_buttons.h"

#include "core/response_devices.h"

namespace dualtask {

char JoystickButtonResponse(uint32_t wparam) {
  if ((wparam & JOY_BUTTON1CHG) != 0) return '<';
  if ((wparam & JOY_BUTTON2CHG) != 0) return '>';
  return 0;
}

}  // namespace dualtask
