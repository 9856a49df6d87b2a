#include <gtest/gtest.h>

#include <initializer_list>

#include "core/joystick_buttons.h"
#include "core/response_devices.h"

namespace dualtask {
namespace {

TEST(JoystickButtons, ReleasesOfOnePeriodBecomeOneMessageAndItsResponse) {
  struct Case {
    const char* what;
    std::initializer_list<int> released;  // zero-based buttons released in the period
    uint32_t flags;
    char response;
  };
  const Case cases[] = {
      {"nothing released", {}, 0, 0},
      {"button 1", {0}, JOY_BUTTON1CHG, '<'},
      {"button 2", {1}, JOY_BUTTON2CHG, '>'},
      {"both buttons count as no", {1, 0}, JOY_BUTTON1CHG | JOY_BUTTON2CHG, '<'},
      {"button 3 has a flag but no answer", {2}, 0x0400, 0},
      {"button 2 with button 4", {3, 1}, 0x0800 | JOY_BUTTON2CHG, '>'},
      {"buttons past the fourth are ignored", {4, 9, -1}, 0, 0},
  };
  for (const Case& c : cases) {
    JoystickButtonGatherer gatherer;
    for (int button : c.released) gatherer.Released(button);
    const uint32_t flags = gatherer.TakeReleaseFlags();
    EXPECT_EQ(flags, c.flags) << c.what;
    EXPECT_EQ(JoystickButtonResponse(flags), c.response) << c.what;
    EXPECT_EQ(gatherer.TakeReleaseFlags(), 0u) << c.what << ": the next period starts empty";
  }
}

}  // namespace
}  // namespace dualtask
