#include "experiment/response_input.h"

#include "core/joystick_buttons.h"

namespace dualtask {

void ResponseInput::KeyDown(uint16_t virtual_key) {
  if (virtual_key == kVirtualKeyLeft) {
    on_response_(kNo);
  } else if (virtual_key == kVirtualKeyDown) {
    on_response_(kYes);
  }
}

void ResponseInput::KeyPress(char character) {
  if (character == kEscape) {
    on_stop_();
  } else {
    on_response_(character);
  }
}

void ResponseInput::JoystickButtonUp(uint32_t changed_buttons) {
  if (const char code = JoystickButtonResponse(changed_buttons); code != 0) on_response_(code);
}

}  // namespace dualtask
