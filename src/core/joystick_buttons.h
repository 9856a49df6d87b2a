#pragma once

#include <cstdint>

namespace dualtask {

// Collects the buttons released during one polling period into the changed-button flags of one
// button-up message (button 1 → JOY_BUTTON1CHG, ... button 4 → JOY_BUTTON4CHG). Presses give no
// message: responses come on release only. Used by the polling thread alone.
class JoystickButtonGatherer {
 public:
  // `button` counts from 0 (button 1 of the device); buttons past the fourth have no flag.
  void Released(int button);
  // The flags gathered since the last call, 0 when no button was released; starts a new period.
  uint32_t TakeReleaseFlags();

 private:
  uint32_t pending_ = 0;
};

// The response code the experiment window makes of a button-up message: "<" when button 1 is
// among the released buttons (so both buttons released in one period count as "<"), ">" for
// button 2, and 0 for none of the two.
char JoystickButtonResponse(uint32_t wparam);

}  // namespace dualtask
