#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "experiment/response_devices.h"

// SDL's joystick handle, declared here so that users of this header need not see SDL.
struct _SDL_Joystick;

namespace dualtask::joystick {

// Joystick capture on SDL's joystick subsystem (Linux joystick and event devices; SDL's virtual
// joysticks in tests), for joysticks whose event device this account may not read. A thread lets
// SDL read the devices every millisecond while a joystick is open (every 100 ms while it looks for
// one) and posts one button-up call per released button to the main thread, stamped with the time
// SDL queued the release (millisecond precision).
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
  // `period_ms` is not used: the devices are read every millisecond.
  bool Capture(uint32_t joystick_id, uint32_t period_ms, bool changes_only,
               JoystickButtonUp on_button_up) override;
  // Main thread. Stops the thread; no button-up call arrives afterwards, not even one posted
  // before.
  void Release(uint32_t joystick_id) override;

  // One look: let SDL read the devices, post the releases.
  void PollOnce();
  // Polling periods done since construction (for tests that wait for the thread).
  uint64_t PollsDone() const { return polls_done_.load(); }

 private:
  // Shared with posted calls, which may run after the capture is gone. Main thread only.
  struct Delivery {
    bool alive = true;
    JoystickButtonUp on_button_up;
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
  std::shared_ptr<Delivery> delivery_;

  std::mutex thread_mutex_;
  std::condition_variable thread_wake_;
  bool thread_stop_ = false;
  std::thread thread_;
  std::atomic<uint64_t> polls_done_{0};
  std::atomic<bool> joystick_open_{false};  // sets the thread's pace
};

}  // namespace dualtask::joystick
