#include <gtest/gtest.h>

#include "core/joystick_buttons.h"
#include "core/response_devices.h"

namespace dualtask {
namespace {

// A button-up message's changed-button flags become the answer: button 1 is no, button 2 yes.
TEST(JoystickButtons, ReleasedButtonsGiveTheirResponse) {
  struct Case {
    const char* what;
    uint32_t flags;
    char response;
  };
  const Case cases[] = {
      {"nothing released", 0, 0},
      {"button 1", JOY_BUTTON1CHG, '<'},
      {"button 2", JOY_BUTTON2CHG, '>'},
      {"both buttons count as no", JOY_BUTTON1CHG | JOY_BUTTON2CHG, '<'},
      {"button 3 has a flag but no answer", 0x0400, 0},
      {"button 2 with button 4", 0x0800 | JOY_BUTTON2CHG, '>'},
  };
  for (const Case& c : cases) EXPECT_EQ(JoystickButtonResponse(c.flags), c.response) << c.what;
}

}  // namespace
}  // namespace dualtask
