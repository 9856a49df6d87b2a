#include "platform/joystick/sdl_joystick_capture.h"

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <utility>

#include "core/log.h"

namespace dualtask::joystick {
namespace {

std::string JoystickName(int index) {
  const char* name = SDL_JoystickNameForIndex(index);
  return name != nullptr ? name : "unnamed joystick";
}

}  // namespace

SdlJoystickCapture::SdlJoystickCapture(PostToMain post_to_main)
    : SdlJoystickCapture(std::move(post_to_main), Options{}) {}

SdlJoystickCapture::SdlJoystickCapture(PostToMain post_to_main, Options options)
    : post_to_main_(std::move(post_to_main)), options_(options) {}

namespace {

// The operator log is emptied when a run starts, so what is found at creation also goes to
// standard error, where the operator starting the program sees it.
void LogAtCreation(const std::string& text) {
  AddLogLine(text);
  std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace

SdlJoystickCapture::~SdlJoystickCapture() {
  Release(static_cast<uint32_t>(device_index_));
}

bool SdlJoystickCapture::Capture(uint32_t joystick_id, uint32_t /*period_ms*/,
                                 bool /*changes_only*/, JoystickButtonUp on_button_up) {
  Release(static_cast<uint32_t>(device_index_));
  std::lock_guard lock(mutex_);
  // SDL would otherwise take over SIGINT and SIGTERM and turn them into events nobody reads.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
    LogAtCreation(std::string("Joystick support is not available (") + SDL_GetError() +
                  "): joystick buttons give no answers.");
    return false;
  }
  sdl_initialised_ = true;
  // Only button and device events are read; the rest would pile up in SDL's queue.
  SDL_JoystickEventState(SDL_ENABLE);
  for (Uint32 type :
       {SDL_JOYAXISMOTION, SDL_JOYBALLMOTION, SDL_JOYHATMOTION, SDL_JOYBATTERYUPDATED}) {
    SDL_EventState(type, SDL_IGNORE);
  }
  captured_ = true;
  device_index_ = static_cast<int>(joystick_id);
  delivery_ = std::make_shared<Delivery>();
  delivery_->on_button_up = std::move(on_button_up);
  // Button events of earlier captures or of other joysticks are not this capture's.
  SDL_JoystickUpdate();
  SDL_FlushEvents(SDL_JOYAXISMOTION, SDL_JOYBATTERYUPDATED);
  OpenJoystickLocked(/*announce=*/false);
  const bool found = joystick_ != nullptr;
  if (!found) {
    LogAtCreation("No joystick found: joystick buttons give no answers until one is connected.");
  }
  if (options_.poll_thread) {
    // SDL stamps an event when it reads it from the device: the look's period is its precision.
    // Without a joystick only its arrival is looked for, which needs no such pace.
    const auto open_period = std::chrono::milliseconds(1);
    const auto search_period = std::chrono::milliseconds(100);
    thread_stop_ = false;
    thread_ = std::thread([this, open_period, search_period] {
      auto period = open_period;
      auto next = std::chrono::steady_clock::now() + period;
      std::unique_lock lock(thread_mutex_);
      while (!thread_wake_.wait_until(lock, next, [this] { return thread_stop_; })) {
        lock.unlock();
        PollOnce();
        lock.lock();
        period = joystick_open_.load() ? open_period : search_period;
        next += period;
        // After a stall (a suspended machine), go on from now rather than catch up.
        const auto now = std::chrono::steady_clock::now();
        if (next < now) next = now + period;
      }
    });
  }
  return found;
}

void SdlJoystickCapture::Release(uint32_t /*joystick_id*/) {
  StopThread();
  std::lock_guard lock(mutex_);
  if (delivery_ != nullptr) delivery_->alive = false;
  delivery_.reset();
  captured_ = false;
  CloseJoystickLocked();
  if (sdl_initialised_) {
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    sdl_initialised_ = false;
  }
}

void SdlJoystickCapture::StopThread() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(thread_mutex_);
    thread_stop_ = true;
  }
  thread_wake_.notify_all();
  thread_.join();
}

void SdlJoystickCapture::PollOnce() {
  {
    std::lock_guard lock(mutex_);
    if (captured_) PollLocked();
  }
  polls_done_.fetch_add(1);
}

void SdlJoystickCapture::PollLocked() {
  SDL_JoystickUpdate();
  if (joystick_ == nullptr) OpenJoystickLocked(/*announce=*/true);

  // SDL's stamps count milliseconds from its start; their age now puts them on the monotonic
  // clock.
  const int64_t now_ns = MonotonicNowNs();
  const Uint32 ticks_now = SDL_GetTicks();
  struct Release {
    uint32_t flags;
    ResponseStamp stamp;
  };
  Release releases[32];
  int release_count = 0;
  SDL_Event events[32];
  int count = 0;
  while ((count = SDL_PeepEvents(events, 32, SDL_GETEVENT, SDL_JOYBUTTONDOWN,
                                 SDL_JOYDEVICEREMOVED)) > 0) {
    for (int i = 0; i < count; ++i) {
      const SDL_Event& event = events[i];
      if (joystick_ == nullptr) continue;
      if (event.type == SDL_JOYBUTTONUP && event.jbutton.which == instance_) {
        if (event.jbutton.button >= 4 || release_count == 32) continue;
        const int64_t age_ms = static_cast<int32_t>(ticks_now - event.jbutton.timestamp);
        releases[release_count++] = {
            JOY_BUTTON1CHG << event.jbutton.button,
            ResponseStamp::At(now_ns - (age_ms > 0 ? age_ms : 0) * 1'000'000)};
      } else if (event.type == SDL_JOYDEVICEREMOVED && event.jdevice.which == instance_) {
        CloseJoystickLocked();
      }
    }
  }
  // The removal event can be missed when the device went between two updates.
  if (joystick_ != nullptr && !SDL_JoystickGetAttached(joystick_)) CloseJoystickLocked();
  // SDL lets go of every held button when a joystick goes away: releases seen in the same look as
  // the removal are not answers.
  if (joystick_ == nullptr || delivery_ == nullptr) return;
  for (int i = 0; i < release_count; ++i) {
    post_to_main_([delivery = delivery_, release = releases[i]] {
      if (delivery->alive && delivery->on_button_up) {
        delivery->on_button_up(release.flags, release.stamp);
      }
    });
  }
}

void SdlJoystickCapture::OpenJoystickLocked(bool announce) {
  if (device_index_ >= SDL_NumJoysticks()) return;
  joystick_ = SDL_JoystickOpen(device_index_);
  if (joystick_ == nullptr) return;
  joystick_open_.store(true);
  instance_ = SDL_JoystickInstanceID(joystick_);
  if (announce) {
    PostLog("Joystick " + std::to_string(device_index_) + " connected (" +
            JoystickName(device_index_) + "): its buttons give answers.");
  }
}

void SdlJoystickCapture::CloseJoystickLocked() {
  if (joystick_ == nullptr) return;
  const bool lost = captured_;
  SDL_JoystickClose(joystick_);
  joystick_ = nullptr;
  joystick_open_.store(false);
  instance_ = -1;
  if (lost) {
    PostLog("Joystick " + std::to_string(device_index_) +
            " was disconnected: its buttons give no answers until it is connected again.");
  }
}

void SdlJoystickCapture::PostLog(std::string text) {
  if (delivery_ == nullptr) return;
  post_to_main_([delivery = delivery_, text = std::move(text)] {
    if (delivery->alive) AddLogLine(text);
  });
}

}  // namespace dualtask::joystick
