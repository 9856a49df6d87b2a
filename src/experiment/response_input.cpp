/*
 * Turns key, character and button input into calls of the two handlers given at construction, made
 * directly from the device's own call with its time stamp passed on.
 */
#include "experiment/response_input.h"

#include "core/joystick_buttons.h"

namespace dualtask {

void ResponseInput::KeyDown(uint16_t virtual_key, ResponseStamp stamp) {
  if (virtual_key == kVirtualKeyLeft) {
    on_response_(kNo, stamp);
  } else if (virtual_key == kVirtualKeyDown) {
    on_response_(kYes, stamp);
  }
}

void ResponseInput::KeyPress(char character, ResponseStamp stamp) {
  if (character == kEscape) {
    on_stop_();
  } else {
    on_response_(character, stamp);
  }
}

void ResponseInput::JoystickButtonUp(uint32_t changed_buttons, ResponseStamp stamp) {
  // A code of 0 means no answer.
  if (const char code = JoystickButtonResponse(changed_buttons); code != 0)
    on_response_(code, stamp);
}

}  // namespace dualtask
