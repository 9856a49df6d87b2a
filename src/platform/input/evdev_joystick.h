#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/input/evdev_reader.h"

namespace dualtask::input {

// The event device of a joystick, found by its place among the devices that have joystick or
// gamepad buttons (the n-th such /dev/input/event*, by number).
struct JoystickDevice {
  std::string path;  // empty: not found
  // The device's buttons in the order joystick libraries number them (button 1 first): codes from
  // BTN_JOYSTICK upwards, then BTN_MISC up to it.
  std::vector<uint16_t> buttons;
  // When not found: why, for the log (no such device, or devices the account may not read).
  std::string why_not;
};
JoystickDevice FindJoystickDevice(int index, const std::string& folder = "/dev/input");

// Reads a joystick's event device on a thread of its own that waits in poll() and does nothing
// else: each button edge goes to the callback on that thread, stamped by the kernel, with the
// button's number (0: button 1). The callback must hand the edge on without blocking.
class EvdevJoystick {
 public:
  using EdgeCallback = std::function<void(int button, bool pressed, ResponseStamp stamp)>;
  using GoneCallback = std::function<void()>;

  // Takes over `fd` (from OpenEventDevice); `buttons` as in JoystickDevice.
  EvdevJoystick(int fd, std::vector<uint16_t> buttons, EdgeCallback on_edge, GoneCallback on_gone);
  ~EvdevJoystick();
  EvdevJoystick(const EvdevJoystick&) = delete;
  EvdevJoystick& operator=(const EvdevJoystick&) = delete;

 private:
  void Run();
  static void Sink(void* context, const ButtonEdge& edge);

  int fd_;
  int wake_[2] = {-1, -1};
  std::vector<uint16_t> buttons_;
  EdgeCallback on_edge_;
  GoneCallback on_gone_;
  EvdevReader reader_;
  std::thread thread_;
};

}  // namespace dualtask::input
