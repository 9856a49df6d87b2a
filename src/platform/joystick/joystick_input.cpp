/*
 * Delivers joystick button releases to a handler, from the kernel's event device if it can be
 * opened and from SDL otherwise. Capture first drops the earlier source, then tries evdev and
 * falls back to SDL. Edges from the evdev thread are posted through post_to_main_ and meet the
 * handler in a shared Delivery, whose alive flag Release clears.
 */
#include "platform/joystick/joystick_input.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "core/log.h"

namespace dualtask::joystick {
namespace {

// The operator log is emptied when a run starts, so what is found at creation also goes to
// standard error, where the operator starting the program sees it.
void LogAtCreation(const std::string& text) {
  AddLogLine(text);
  std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace

JoystickInput::JoystickInput(PostToMain post_to_main, std::string device_folder)
    : post_to_main_(post_to_main), device_folder_(std::move(device_folder)), sdl_(post_to_main) {}

// The id goes only to SDL, and only if SDL was captured; the evdev side needs none.
JoystickInput::~JoystickInput() {
  Release(0);
}

bool JoystickInput::Capture(uint32_t joystick_id, uint32_t period_ms, bool changes_only,
                            JoystickButtonUp on_button_up) {
  Release(joystick_id);
  const input::JoystickDevice device =
      input::FindJoystickDevice(static_cast<int>(joystick_id), device_folder_);
  std::string why_not = device.why_not;
  if (!device.path.empty()) {
    const int fd = input::OpenEventDevice(device.path.c_str());
    if (fd >= 0) {
      // Shared with every posted call, so one that runs after Release still finds valid memory,
      // sees alive cleared and does nothing.
      auto delivery = std::make_shared<Delivery>();
      delivery->on_button_up = std::move(on_button_up);
      delivery_ = delivery;
      const std::string path = device.path;
      auto on_edge = [post = post_to_main_, delivery](int button, bool pressed,
                                                      ResponseStamp stamp) {
        // Answers come on release, as they always have; buttons past the fourth have no flag.
        if (pressed || button < 0 || button >= 4) return;
        // Each button has the next higher bit: button 0 gives JOY_BUTTON1CHG itself, button 2 the
        // same bit shifted left by two.
        const uint32_t flags = JOY_BUTTON1CHG << button;
        post([delivery, flags, stamp] {
          if (delivery->alive && delivery->on_button_up) delivery->on_button_up(flags, stamp);
        });
      };
      auto on_gone = [post = post_to_main_, delivery, path] {
        post([delivery, path] {
          if (delivery->alive) {
            AddLogLine("joystick: " + path +
                       " was disconnected; its buttons give no answers for the rest of the "
                       "session.");
          }
        });
      };
      evdev_ = std::make_unique<input::EvdevJoystick>(fd, device.buttons, std::move(on_edge),
                                                      std::move(on_gone));
      source_ = "joystick: evdev " + device.path + ", kernel time stamps";
      LogAtCreation(source_);
      return true;
    }
    // Reads the errno that OpenEventDevice left, so no other call may come between them.
    why_not = device.path + " cannot be read (" + std::strerror(errno) + ")";
  }
  source_ =
      "joystick: SDL event queue, stamped when read (1 ms); not from its event device: " + why_not;
  LogAtCreation(source_);
  sdl_captured_ = true;
  // The handler is still intact here, because it is moved into a Delivery only on the path that
  // returns above.
  return sdl_.Capture(joystick_id, period_ms, changes_only, std::move(on_button_up));
}

// Clears alive before the reader is destroyed, so edges posted while its thread is being joined
// are dropped as well. Calling it with nothing captured does no harm.
void JoystickInput::Release(uint32_t joystick_id) {
  if (delivery_ != nullptr) delivery_->alive = false;
  delivery_.reset();
  evdev_.reset();
  if (sdl_captured_) {
    sdl_.Release(joystick_id);
    sdl_captured_ = false;
  }
}

}  // namespace dualtask::joystick
