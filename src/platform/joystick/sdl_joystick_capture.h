#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/joystick_buttons.h"
#include "core/response_devices.h"

// SDL's joystick handle, declared here so that users of this header need not see SDL.
struct _SDL_Joystick;

namespace dualtask::joystick {

// Joystick capture on SDL's joystick subsystem (Linux joystick and event devices; SDL's virtual
// joysticks in tests). A polling thread looks at the joystick once per period, gathers the
// buttons released in that period from SDL's button events (so a tap shorter than the period is
// not lost) and posts one button-up call with their flags to the main thread.
//
// The captured joystick is the one at device index `joystick_id` (0: the first). When none is
// there, or it is unplugged, the operator log says so once and no answers come; a joystick that
// appears later at that index is taken up and logged.
class SdlJoystickCapture final : public JoystickCapture {
 public:
  struct Options {
    // Without the thread, PollOnce is called by the owner (tests step periods themselves).
    bool poll_thread = true;
  };

  explicit SdlJoystickCapture(PostToMain post_to_main);
  SdlJoystickCapture(PostToMain post_to_main, Options options);
  ~SdlJoystickCapture() override;
  SdlJoystickCapture(const SdlJoystickCapture&) = delete;
  SdlJoystickCapture& operator=(const SdlJoystickCapture&) = delete;

  // Main thread. Returns whether a joystick was there; the capture stays in place either way, so
  // a joystick plugged in later still answers. A second Capture replaces the first.
  // `changes_only` is accepted for its meaning of old: button-up calls come only for changes.
  bool Capture(uint32_t joystick_id, uint32_t period_ms, bool changes_only,
               std::function<void(uint32_t wparam)> on_button_up) override;
  // Main thread. Stops the thread; no button-up call arrives afterwards, not even one posted
  // before.
  void Release(uint32_t joystick_id) override;

  // One polling period: let SDL read the devices, gather the releases, post them.
  void PollOnce();
  // Polling periods done since construction (for tests that wait for the thread).
  uint64_t PollsDone() const { return polls_done_.load(); }

 private:
  // Shared with posted calls, which may run after the capture is gone. Main thread only.
  struct Delivery {
    bool alive = true;
    std::function<void(uint32_t)> on_button_up;
  };

  void PollLocked();
  void OpenJoystickLocked(bool announce);
  void CloseJoystickLocked();
  void PostLog(std::string text);
  void StopThread();

  const PostToMain post_to_main_;
  const Options options_;

  std::mutex mutex_;  // guards everything below against the polling thread
  bool sdl_initialised_ = false;
  bool captured_ = false;
  int device_index_ = 0;
  _SDL_Joystick* joystick_ = nullptr;
  int32_t instance_ = -1;  // SDL_JoystickID
  JoystickButtonGatherer gatherer_;
  std::shared_ptr<Delivery> delivery_;

  std::mutex thread_mutex_;
  std::condition_variable thread_wake_;
  bool thread_stop_ = false;
  std::thread thread_;
  std::atomic<uint64_t> polls_done_{0};
};

}  // namespace dualtask::joystick
