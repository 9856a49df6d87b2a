#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "core/response_stamp.h"

namespace dualtask {

// The participant's answer devices, mapped to one entry: the keyboard's arrow keys and typed
// characters, the joystick's two buttons and the response box's two serial lines each become a
// response code ('<' no, '>' yes, or the character typed). Escape is never an answer: it asks for
// the run to stop. Every call comes on the main thread; the handlers are set once, so a response
// allocates nothing. Each answer carries the time its input was stamped by the system, when the
// source has one (an empty stamp otherwise).
class ResponseInput {
 public:
  static constexpr char kNo = '<';
  static constexpr char kYes = '>';
  static constexpr char kEscape = 27;
  static constexpr uint16_t kVirtualKeyLeft = 37;
  static constexpr uint16_t kVirtualKeyDown = 40;

  ResponseInput(std::function<void(char code, ResponseStamp stamp)> on_response,
                std::function<void()> on_stop)
      : on_response_(std::move(on_response)), on_stop_(std::move(on_stop)) {}

  // A key went down: the left arrow answers no, the down arrow yes; other keys do nothing here
  // (their characters come through KeyPress).
  void KeyDown(uint16_t virtual_key, ResponseStamp stamp = {});
  // A character was typed: Escape asks to stop, anything else is a response of its own.
  void KeyPress(char character, ResponseStamp stamp = {});
  // Joystick buttons were let go (the changed-button flags): button 1 answers no, button 2 yes;
  // when both changed in one polling period, button 1 counts.
  void JoystickButtonUp(uint32_t changed_buttons, ResponseStamp stamp = {});
  // Either edge of a serial line is a response: a press and its release give two, of which at
  // most the first can count. CTS answers no, DSR yes.
  void SerialCtsChange(ResponseStamp stamp = {}) { on_response_(kNo, stamp); }
  void SerialDsrChange(ResponseStamp stamp = {}) { on_response_(kYes, stamp); }

 private:
  std::function<void(char, ResponseStamp)> on_response_;
  std::function<void()> on_stop_;
};

}  // namespace dualtask
