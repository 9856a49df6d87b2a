#pragma once

#include <cstdint>

namespace dualtask {

// The response code the experiment window makes of a button-up message (JOY_BUTTON<n>CHG flags of
// the released buttons): "<" when button 1 is among them (a message naming both counts as "<"),
// ">" for button 2, and 0 for none of the two.
char JoystickButtonResponse(uint32_t wparam);

}  // namespace dualtask
