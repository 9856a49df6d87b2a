/*
 * Feeds key, joystick and serial events to a ResponseInput and checks what its two callbacks
 * receive: one takes a response code with its time stamp, the other a stop. The first test covers
 * the codes, the second the stamps.
 */
#include "experiment/response_input.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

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
  // KeyDown takes key codes and KeyPress takes characters, so equal numbers differ in meaning: 40
  // is the down arrow as a key, but would be '(' as a character.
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
    // Built anew for each row, so nothing carries over. Both callbacks write to one string, which
    // also keeps the order of answers and stops.
    ResponseInput input([&](char code, ResponseStamp) { reached.push_back(code); },
                        [&] { reached.push_back('!'); });
    c.event(input);
    EXPECT_EQ(reached, c.reaches) << c.what;
  }
}

// Every device hands on the time its input was stamped, untouched; an event without one stays
// unstamped (the answer is then timed when it is handled).
TEST(ResponseInput, AnswersKeepTheirStamps) {
  const ResponseStamp pressed = ResponseStamp::At(123456789);
  std::vector<ResponseStamp> stamps;
  ResponseInput input([&](char, ResponseStamp stamp) { stamps.push_back(stamp); }, [] {});
  input.KeyDown(37, pressed);
  input.KeyPress('.', pressed);
  input.JoystickButtonUp(JOY_BUTTON2CHG, pressed);
  input.SerialCtsChange(pressed);
  input.SerialDsrChange(pressed);
  // Passes no stamp, unlike the five events before it, and so must come out last and unstamped.
  input.KeyDown(40);
  ASSERT_EQ(stamps.size(), 6u);
  // The first five entries are the stamped events, one per input method.
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_TRUE(stamps[i].stamped) << i;
    EXPECT_EQ(stamps[i].monotonic_ns, pressed.monotonic_ns) << i;
  }
  EXPECT_FALSE(stamps[5].stamped);
}

}  // namespace
}  // namespace dualtask
