#include "experiment/response_input.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/response_devices.h"

namespace dualtask {
namespace {

// Each device event, and what reaches the session: the response codes in order, '!' for a stop.
TEST(ResponseInput, EveryDeviceEventBecomesOneResponseOrNone) {
  struct Case {
    const char* what;
    std::function<void(ResponseInput&)> event;
    std::string reaches;
  };
  const Case cases[] = {
      {"left arrow", [](ResponseInput& in) { in.KeyDown(37); }, "<"},
      {"down arrow", [](ResponseInput& in) { in.KeyDown(40); }, ">"},
      {"up and right arrows", [](ResponseInput& in) { in.KeyDown(38), in.KeyDown(39); }, ""},
      {"typed dot", [](ResponseInput& in) { in.KeyPress('.'); }, "."},
      {"typed letter", [](ResponseInput& in) { in.KeyPress('n'); }, "n"},
      {"Escape", [](ResponseInput& in) { in.KeyPress(27); }, "!"},
      {"joystick button 1", [](ResponseInput& in) { in.JoystickButtonUp(JOY_BUTTON1CHG); }, "<"},
      {"joystick button 2", [](ResponseInput& in) { in.JoystickButtonUp(JOY_BUTTON2CHG); }, ">"},
      {"both buttons in one period",
       [](ResponseInput& in) { in.JoystickButtonUp(JOY_BUTTON1CHG | JOY_BUTTON2CHG); }, "<"},
      {"button 3 only", [](ResponseInput& in) { in.JoystickButtonUp(0x0400); }, ""},
      {"serial CTS press and release",
       [](ResponseInput& in) { in.SerialCtsChange(), in.SerialCtsChange(); }, "<<"},
      {"serial DSR", [](ResponseInput& in) { in.SerialDsrChange(); }, ">"},
  };
  for (const Case& c : cases) {
    std::string reached;
    ResponseInput input([&](char code) { reached.push_back(code); },
                        [&] { reached.push_back('!'); });
    c.event(input);
    EXPECT_EQ(reached, c.reaches) << c.what;
  }
}

}  // namespace
}  // namespace dualtask
