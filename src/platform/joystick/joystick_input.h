#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/response_devices.h"
#include "platform/input/evdev_joystick.h"
#include "platform/joystick/sdl_joystick_capture.h"

namespace dualtask::joystick {

// The participant's joystick as the experiment sees it, read where its stamps are best: from its
// event device, stamped by the kernel when the release came in (microseconds), where this account
// may read it; otherwise through SDL, stamped when SDL read it (a millisecond). Releases reach the
// main thread one call each. The log says which source is in use.
class JoystickInput final : public JoystickCapture {
 public:
  // `device_folder`: where the event devices are (tests point it elsewhere).
  explicit JoystickInput(PostToMain post_to_main, std::string device_folder = "/dev/input");
  ~JoystickInput() override;

  bool Capture(uint32_t joystick_id, uint32_t period_ms, bool changes_only,
               JoystickButtonUp on_button_up) override;
  void Release(uint32_t joystick_id) override;

  // The log line naming the time source chosen by the latest Capture.
  std::string TimeSource() const override { return source_; }

 private:
  struct Delivery {
    bool alive = true;
    JoystickButtonUp on_button_up;
  };

  PostToMain post_to_main_;
  std::string device_folder_;
  std::string source_;
  std::shared_ptr<Delivery> delivery_;
  std::unique_ptr<input::EvdevJoystick> evdev_;
  SdlJoystickCapture sdl_;
  bool sdl_captured_ = false;
};

}  // namespace dualtask::joystick
