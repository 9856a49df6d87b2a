/*
 * Keeps a full-screen surface on one output committing at each repaint and turns the compositor's
 * answers into beam times, presented frames and input. Open runs Connect, which binds the globals,
 * picks the output, makes the shared buffers and starts a thread; from then on Run dispatches
 * events with mutex_ held, so the listeners change shared state without locking. Presentation
 * feedback goes to timeline_, the channel and, for a drawn frame, completions_. The main thread
 * draws through a WaylandFrames object and hears of completions and input through eventfds.
 * Without Wayland support Open throws.
 */
#include "platform/display/wayland_surface.h"

#include <cstdlib>

#ifdef DUALTASK_HAVE_WAYLAND
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/display/buffer_ring.h"
#include "platform/display/wayland_feedback.h"
#include "pointer-constraints-unstable-v1-client-protocol.h"
#include "presentation-time-client-protocol.h"
#include "relative-pointer-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"
#ifdef DUALTASK_HAVE_TEARING_CONTROL
#include "tearing-control-v1-client-protocol.h"
#endif
#endif

namespace dualtask::display {

namespace {

// The reason lands in the middle of a sentence, so callers pass it without a full stop. A throw
// from Connect unwinds through Open, whose shared_ptr then runs the destructor over whatever was
// made so far.
[[noreturn]] void Refuse(const std::string& why) {
  throw timing::DisplayError("The Wayland display timing cannot start: " + why + ".");
}

}  // namespace

#ifdef DUALTASK_HAVE_WAYLAND

namespace {

uint64_t Now() {
  return timing::TimeStampCounter::MonotonicNanoseconds();
}

// The process on the other end of the compositor's socket, by its command name.
std::string PeerName(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  // A pid of 0 stands for a process this pid namespace cannot see. Then, as when the call fails,
  // the name is empty; a /proc entry that cannot be read gives an empty name too.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.pid <= 0) return {};
  std::ifstream comm("/proc/" + std::to_string(peer.pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// Filled by the wl_output listeners during Connect's round trips. Name and description exist from
// version 4 of the interface on; with an older compositor they stay empty and Connect names the
// output by make and model. The refresh is in millihertz: 59940 is 59.94 Hz, and 0 means no rate
// is known.
struct Output {
  wl_output* proxy = nullptr;
  std::string name;
  std::string description;
  std::string make;
  std::string model;
  int32_t width = 0;
  int32_t height = 0;
  int32_t refresh_mhz = 0;
};

// Feedback requests held at once: every refresh's, and a few the compositor is slow to answer.
constexpr std::size_t kFeedbacks = 32;

class WaylandSurfaceImpl;

// One picture in the shared memory. Its address is the wl_buffer listener's data, which is why it
// carries its owner and index, and why it sits in a fixed array whose elements do not move.
struct Buffer {
  WaylandSurfaceImpl* owner = nullptr;
  int index = 0;  // in the ring
  wl_buffer* proxy = nullptr;
  uint8_t* pixels = nullptr;
};

// One request for presentation feedback; the slot is free while proxy is null. The slot is the
// listener's data, so its proxy must be destroyed before it is used again, or the old answer would
// be booked to the new frame.
struct Feedback {
  WaylandSurfaceImpl* owner = nullptr;
  struct wp_presentation_feedback* proxy = nullptr;
  uint32_t serial = 0;  // the frame's; 0 for a refresh's own commit
  uint64_t committed_ns = 0;
};

// Two threads share this object: the caller's and the one in Run. mutex_ guards the timeline, the
// ring, the queues and the proxies that change after Connect; facts_ and the eventfds are set
// before the thread starts and are read without it. The mutex is not recursive and Run dispatches
// with it held, so a listener that called one of the locking public methods would deadlock.
class WaylandSurfaceImpl final : public WaylandSurface,
                                 public std::enable_shared_from_this<WaylandSurfaceImpl> {
 public:
  explicit WaylandSurfaceImpl(PresentChannel* channel) : channel_(channel) {}
  ~WaylandSurfaceImpl() override;

  // Kept apart from the constructor so that a refusal halfway still runs the destructor, which
  // tests each handle before releasing it. It must succeed before the other methods are used: they
  // reach through timeline_ without a null test.
  void Connect(const ScreenFacts& screen);

  const WaylandFacts& facts() const override { return facts_; }
  bool Prime(int reports, int timeout_ms) override;
  // Line and frame are read under one lock, so no report can come between them and pair a line of
  // one frame with the timing of another.
  WaylandBeam ReadBeam() override {
    std::lock_guard<std::mutex> lock(mutex_);
    WaylandBeam beam;
    beam.line = timeline_->LineAt(Now());
    beam.frame = timeline_->Frame();
    return beam;
  }
  timing::FrameTiming Frame() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return timeline_->Frame();
  }
  uint64_t period_ns() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return timeline_->period_ns();
  }
  bool hardware() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return timeline_->hardware();
  }
  uint32_t latest_flags() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return timeline_->latest_flags();
  }
  bool counter_seen() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return timeline_->counter_seen();
  }
  std::vector<std::string> TakeNotes() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return timeline_->TakeNotes();
  }
  uint64_t WithoutVblankNs() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return timeline_->WithoutVblankNs(Now());
  }
  void RestartWithoutVblank() override {
    std::lock_guard<std::mutex> lock(mutex_);
    timeline_->RestartWithoutVblank(Now());
  }
  uint64_t WithoutVblankInAllNs() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return timeline_->WithoutVblankInAllNs(Now());
  }
  std::unique_ptr<PresentedFrames> TakeFrames(std::string& why) override;
  void Raise() override;
  int input_fd() const override { return input_fd_; }
  std::vector<WaylandInput> TakeInput() override;
  bool LockPointer(std::string& why) override;
  void UnlockPointer() override;
  void ShowCursor(bool visible) override;
  timing::ServerVblankCounts ServerVblanks() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return server_vblanks_.Read();
  }
  void RestartServerVblanks() override {
    std::lock_guard<std::mutex> lock(mutex_);
    server_vblanks_.Restart();
  }

  // For the frames (main thread).
  uint8_t* NextBuffer(int& stride);
  uint32_t Present();
  std::vector<PresentCompletion> TakeCompletions();
  int completions_fd() const { return completions_fd_; }
  // Atomic, so the main thread can ask without waiting for the mutex. Once Run has set broken_
  // nothing clears it, and the thread has ended or is about to: no further completions or input
  // arrive.
  bool Healthy() const { return !broken_.load(); }
  // Called when the WaylandFrames object goes. The surface stays mapped and goes on committing for
  // the timing; it just stops taking input, and TakeFrames can succeed again.
  void FramesReleased() {
    std::lock_guard<std::mutex> lock(mutex_);
    frames_taken_ = false;
    AcceptInput(false);
  }

  // Listeners.
  static void Global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                     uint32_t version);
  static void GlobalRemove(void*, wl_registry*, uint32_t) {}
  static void ClockId(void* data, wp_presentation*, uint32_t clock_id) {
    static_cast<WaylandSurfaceImpl*>(data)->clock_id_ = clock_id;
  }
  // A client that leaves pings unanswered may be treated as hung by the compositor, so the pong is
  // sent from the listener itself.
  static void Ping(void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); }
  // A buffer may be attached once the configure is acknowledged, not before, hence the ack first.
  // During Connect this ends the wait for the first configure and attaches nothing, as no buffers
  // exist yet. After Raise, remapping_ is set, and the commit made here maps the surface again and
  // lets Raise return.
  static void SurfaceConfigure(void* data, xdg_surface* surface, uint32_t serial) {
    auto* self = static_cast<WaylandSurfaceImpl*>(data);
    xdg_surface_ack_configure(surface, serial);
    self->configured_ = true;
    if (self->remapping_) {
      // Mapped again: the picture it showed, whole.
      self->remapping_ = false;
      wl_surface_attach(self->surface_, self->buffers_[self->shown_].proxy, 0, 0);
      wl_surface_damage_buffer(self->surface_, 0, 0, self->width_, self->height_);
      self->CommitRefresh(Now());
      self->remapped_.notify_all();
    }
  }
  // A configure of 0 by 0 leaves the size to the client. It is not stored, so Connect finds zeros
  // and falls back to the output's mode.
  static void ToplevelConfigure(void* data, xdg_toplevel*, int32_t width, int32_t height,
                                wl_array*) {
    auto* self = static_cast<WaylandSurfaceImpl*>(data);
    if (width > 0 && height > 0) {
      self->configured_width_ = width;
      self->configured_height_ = height;
    }
  }
  static void ToplevelClose(void*, xdg_toplevel*) {
    // The participant cannot close the experiment's surface; the run ends through the task.
  }
  // Until this event the compositor may still be reading the pixels, and drawing into them could
  // show a half-made picture. From here on the ring may hand the buffer out again.
  static void BufferRelease(void* data, wl_buffer*) {
    const auto* b = static_cast<Buffer*>(data);
    b->owner->ring_.Release(b->index);
  }
  static void SyncOutput(void*, struct wp_presentation_feedback*, wl_output*) {}
  static void FeedbackPresented(void* data, struct wp_presentation_feedback*, uint32_t tv_sec_hi,
                                uint32_t tv_sec_lo, uint32_t tv_nsec, uint32_t refresh,
                                uint32_t seq_hi, uint32_t seq_lo, uint32_t flags);
  static void FeedbackDiscarded(void* data, struct wp_presentation_feedback*);
  static void FrameDone(void* data, wl_callback* callback, uint32_t);
  static void SeatCapabilities(void* data, wl_seat* seat, uint32_t capabilities);
  static void PointerEnter(void* data, wl_pointer*, uint32_t serial, wl_surface*, wl_fixed_t,
                           wl_fixed_t);
  static void PointerButton(void* data, wl_pointer*, uint32_t, uint32_t time, uint32_t button,
                            uint32_t state);
  static void RelativeMotion(void* data, zwp_relative_pointer_v1*, uint32_t utime_hi,
                             uint32_t utime_lo, wl_fixed_t dx, wl_fixed_t dy, wl_fixed_t,
                             wl_fixed_t);
  static void Keymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size);
  static void Key(void* data, wl_keyboard*, uint32_t, uint32_t time, uint32_t key, uint32_t state);
  static void Modifiers(void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched,
                        uint32_t locked, uint32_t group);
  void Queue(const WaylandInput& input);  // mutex held
  void ApplyCursor();                     // mutex held

 private:
  void Roundtrip();
  void MakeBuffers();
  Feedback* NewFeedback(uint32_t serial, uint64_t now);
  void Release(Feedback& feedback);
  void CommitRefresh(uint64_t now);  // mutex held
  void MakeToplevel();
  void RequestFrame();           // mutex held
  void AcceptInput(bool takes);  // mutex held
  void Signal();
  void Run();

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_compositor* compositor_ = nullptr;
  wl_shm* shm_ = nullptr;
  xdg_wm_base* wm_base_ = nullptr;
  PresentChannel* channel_ = nullptr;
  wp_presentation* presentation_ = nullptr;
  zwp_pointer_constraints_v1* constraints_ = nullptr;
  zwp_relative_pointer_manager_v1* relative_ = nullptr;
  wl_seat* seat_ = nullptr;
#ifdef DUALTASK_HAVE_TEARING_CONTROL
  wp_tearing_control_manager_v1* tearing_manager_ = nullptr;
  wp_tearing_control_v1* tearing_ = nullptr;
#endif
  std::vector<std::unique_ptr<Output>> outputs_;
  wl_surface* surface_ = nullptr;
  xdg_surface* xdg_surface_ = nullptr;
  xdg_toplevel* toplevel_ = nullptr;
  bool configured_ = false;
  // True from Raise's unmapping until the next configure. Present refuses frames meanwhile.
  bool remapping_ = false;
  std::condition_variable remapped_;
  wl_output* output_ = nullptr;
  int shown_ = 0;  // the buffer attached last
  int32_t configured_width_ = 0;
  int32_t configured_height_ = 0;
  // Replaced by the clock_id event, which Connect's second round trip brings in before clock_ is
  // built from it.
  uint32_t clock_id_ = CLOCK_MONOTONIC;

  WaylandFacts facts_;
  int width_ = 0;
  int height_ = 0;
  int stride_ = 0;
  void* memory_ = nullptr;
  std::size_t memory_bytes_ = 0;
  std::array<Buffer, BufferRing::kSize> buffers_{};
  BufferRing ring_;  // attached buffers stay busy until the compositor releases them
  uint32_t serial_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable primed_;
  std::unique_ptr<PresentationClock> clock_;
  timing::ServerVblankCounter server_vblanks_;
  std::unique_ptr<WaylandFeedbackTimeline> timeline_;
  std::array<Feedback, kFeedbacks> feedbacks_{};
  uint64_t last_feedback_ns_ = 0;
  // When Run last committed again on its own, so that a stall brings one commit per quiet span
  // rather than one per pass of the loop.
  uint64_t last_commit_check_ns_ = 0;
  // When the current frame callback last came. Run measures the compositor's silence from here.
  uint64_t last_frame_ns_ = 0;
  wl_callback* frame_callback_ = nullptr;  // the latest commit's
  std::vector<PresentCompletion> completions_;
  bool frames_taken_ = false;

  wl_pointer* pointer_ = nullptr;
  wl_keyboard* keyboard_ = nullptr;
  // The serial of the latest enter event; wl_pointer.set_cursor has to quote it to be obeyed.
  uint32_t pointer_serial_ = 0;
  bool pointer_entered_ = false;
  bool cursor_visible_ = true;
  zwp_locked_pointer_v1* locked_ = nullptr;
  zwp_relative_pointer_v1* relative_pointer_ = nullptr;
  xkb_context* xkb_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* xkb_state_ = nullptr;
  std::vector<WaylandInput> input_;

  // Written by the destructor to end Run's poll at once. The next two become readable for the main
  // thread when completions or input wait.
  int wake_fd_ = -1;
  int completions_fd_ = -1;
  int input_fd_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<bool> broken_{false};
  std::thread thread_;
};

const wl_registry_listener kRegistryListener = {WaylandSurfaceImpl::Global,
                                                WaylandSurfaceImpl::GlobalRemove};
const wp_presentation_listener kPresentationListener = {WaylandSurfaceImpl::ClockId};
const xdg_wm_base_listener kWmBaseListener = {WaylandSurfaceImpl::Ping};
const xdg_surface_listener kXdgSurfaceListener = {WaylandSurfaceImpl::SurfaceConfigure};
// libwayland calls through the listener tables and aborts on a null entry, so events of no
// interest still need an empty handler. These two belong to later versions of xdg_toplevel than
// the version 1 that Global asks for.
void ToplevelBounds(void*, xdg_toplevel*, int32_t, int32_t) {}
void ToplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener kToplevelListener = {WaylandSurfaceImpl::ToplevelConfigure,
                                                 WaylandSurfaceImpl::ToplevelClose, ToplevelBounds,
                                                 ToplevelCapabilities};
const wl_callback_listener kFrameListener = {WaylandSurfaceImpl::FrameDone};
const wl_buffer_listener kBufferListener = {WaylandSurfaceImpl::BufferRelease};
const wp_presentation_feedback_listener kFeedbackListener = {WaylandSurfaceImpl::SyncOutput,
                                                             WaylandSurfaceImpl::FeedbackPresented,
                                                             WaylandSurfaceImpl::FeedbackDiscarded};

void OutputGeometry(void* data, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t,
                    const char* make, const char* model, int32_t) {
  auto* output = static_cast<Output*>(data);
  output->make = make != nullptr ? make : "";
  output->model = model != nullptr ? model : "";
}
void OutputMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height,
                int32_t refresh) {
  // An output may announce several modes; the one in use carries the current flag. If the mode
  // changes the event comes again and the newest values stand.
  if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
  auto* output = static_cast<Output*>(data);
  output->width = width;
  output->height = height;
  output->refresh_mhz = refresh;
}
void OutputDone(void*, wl_output*) {}
void OutputScale(void*, wl_output*, int32_t) {}
void OutputName(void* data, wl_output*, const char* name) {
  static_cast<Output*>(data)->name = name;
}
void OutputDescription(void* data, wl_output*, const char* description) {
  static_cast<Output*>(data)->description = description;
}
const wl_output_listener kOutputListener = {OutputGeometry, OutputMode, OutputDone,
                                            OutputScale,    OutputName, OutputDescription};

void SeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeatListener = {WaylandSurfaceImpl::SeatCapabilities, SeatName};

void PointerLeave(void*, wl_pointer*, uint32_t, wl_surface*) {}
// Absolute positions are not used: the hand's movement comes as relative motion.
void PointerMotion(void*, wl_pointer*, uint32_t, wl_fixed_t, wl_fixed_t) {}
void PointerAxis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {}
void PointerFrame(void*, wl_pointer*) {}
void PointerAxisSource(void*, wl_pointer*, uint32_t) {}
void PointerAxisStop(void*, wl_pointer*, uint32_t, uint32_t) {}
void PointerAxisDiscrete(void*, wl_pointer*, uint32_t, int32_t) {}
#ifdef WL_POINTER_AXIS_VALUE120_SINCE_VERSION
void PointerAxis120(void*, wl_pointer*, uint32_t, int32_t) {}
#endif
const wl_pointer_listener kPointerListener = {
    WaylandSurfaceImpl::PointerEnter,
    PointerLeave,
    PointerMotion,
    WaylandSurfaceImpl::PointerButton,
    PointerAxis,
    PointerFrame,
    PointerAxisSource,
    PointerAxisStop,
    PointerAxisDiscrete,
#ifdef WL_POINTER_AXIS_VALUE120_SINCE_VERSION
    PointerAxis120,
#endif
};
const zwp_relative_pointer_v1_listener kRelativeListener = {WaylandSurfaceImpl::RelativeMotion};
void Locked(void*, zwp_locked_pointer_v1*) {}
void Unlocked(void*, zwp_locked_pointer_v1*) {}
const zwp_locked_pointer_v1_listener kLockedListener = {Locked, Unlocked};

void KeyboardEnter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
void KeyboardLeave(void*, wl_keyboard*, uint32_t, wl_surface*) {}
void KeyboardRepeat(void*, wl_keyboard*, int32_t, int32_t) {}
const wl_keyboard_listener kKeyboardListener = {
    WaylandSurfaceImpl::Keymap,    KeyboardEnter, KeyboardLeave, WaylandSurfaceImpl::Key,
    WaylandSurfaceImpl::Modifiers, KeyboardRepeat};

// Sent at first and again whenever the seat's devices change. The null tests keep a repeated event
// from making a second pointer or keyboard, whose listener would queue each press twice.
void WaylandSurfaceImpl::SeatCapabilities(void* data, wl_seat* seat, uint32_t capabilities) {
  auto* self = static_cast<WaylandSurfaceImpl*>(data);
  if ((capabilities & WL_SEAT_CAPABILITY_POINTER) != 0 && self->pointer_ == nullptr) {
    self->pointer_ = wl_seat_get_pointer(seat);
    wl_pointer_add_listener(self->pointer_, &kPointerListener, self);
  }
  if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0 && self->keyboard_ == nullptr) {
    self->keyboard_ = wl_seat_get_keyboard(seat);
    wl_keyboard_add_listener(self->keyboard_, &kKeyboardListener, self);
  }
}

// The cursor's image is undefined after each enter, so a hidden cursor must be hidden again here.
// This also carries out a ShowCursor(false) that was called before the pointer first entered.
void WaylandSurfaceImpl::PointerEnter(void* data, wl_pointer*, uint32_t serial, wl_surface*,
                                      wl_fixed_t, wl_fixed_t) {
  auto* self = static_cast<WaylandSurfaceImpl*>(data);
  self->pointer_serial_ = serial;
  self->pointer_entered_ = true;
  self->ApplyCursor();
}

void WaylandSurfaceImpl::ApplyCursor() {
  // No cursor surface of ours: hidden means none, shown leaves the compositor's.
  if (pointer_ != nullptr && pointer_entered_ && !cursor_visible_) {
    wl_pointer_set_cursor(pointer_, pointer_serial_, nullptr, 0, 0);
    wl_display_flush(display_);
  }
}

void WaylandSurfaceImpl::PointerButton(void* data, wl_pointer*, uint32_t, uint32_t time,
                                       uint32_t button, uint32_t state) {
  WaylandInput input;
  input.kind = WaylandInput::Kind::kButton;
  input.time_ms = time;
  input.button = button;
  input.pressed = state == WL_POINTER_BUTTON_STATE_PRESSED;
  static_cast<WaylandSurfaceImpl*>(data)->Queue(input);
}

// The time comes in microseconds as two halves and is cut to 32-bit milliseconds, the unit of
// button and key events: halves 1 and 705,032,704 are 5,000,000,000 microseconds, hence 5,000,000
// ms. The movement is 24.8 fixed point, so a raw 384 becomes 1.5. The accelerated horizontal part
// is kept; the vertical and unaccelerated values are dropped.
void WaylandSurfaceImpl::RelativeMotion(void* data, zwp_relative_pointer_v1*, uint32_t utime_hi,
                                        uint32_t utime_lo, wl_fixed_t dx, wl_fixed_t, wl_fixed_t,
                                        wl_fixed_t) {
  WaylandInput input;
  input.kind = WaylandInput::Kind::kMotion;
  const uint64_t microseconds = (static_cast<uint64_t>(utime_hi) << 32) | utime_lo;
  input.time_ms = static_cast<uint32_t>(microseconds / 1000);
  input.dx = wl_fixed_to_double(dx);
  static_cast<WaylandSurfaceImpl*>(data)->Queue(input);
}

// The descriptor belongs to this client and is closed on each path; the mapping outlives it. If
// the text cannot be mapped or compiled, the previous keymap and state stay in use. A good one
// replaces both together, since a state belongs to its keymap, and the new state has no modifier
// down until the next Modifiers event.
void WaylandSurfaceImpl::Keymap(void* data, wl_keyboard*, uint32_t format, int32_t fd,
                                uint32_t size) {
  auto* self = static_cast<WaylandSurfaceImpl*>(data);
  if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
    close(fd);
    return;
  }
  void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (text == MAP_FAILED) return;
  if (self->xkb_ == nullptr) self->xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  xkb_keymap* keymap =
      self->xkb_ != nullptr
          ? xkb_keymap_new_from_string(self->xkb_, static_cast<const char*>(text),
                                       XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS)
          : nullptr;
  munmap(text, size);
  if (keymap == nullptr) return;
  if (self->xkb_state_ != nullptr) xkb_state_unref(self->xkb_state_);
  if (self->keymap_ != nullptr) xkb_keymap_unref(self->keymap_);
  self->keymap_ = keymap;
  self->xkb_state_ = xkb_state_new(keymap);
}

// Without a compiled keymap a key has no symbol, so the event is dropped. A press carries symbol
// and text, a release the symbol alone. The modifiers are those in force at this event, as
// Modifiers last set them. Evdev code 30, for example, is looked up as 38.
void WaylandSurfaceImpl::Key(void* data, wl_keyboard*, uint32_t, uint32_t time, uint32_t key,
                             uint32_t state) {
  auto* self = static_cast<WaylandSurfaceImpl*>(data);
  if (self->xkb_state_ == nullptr) return;
  WaylandInput input;
  input.kind = WaylandInput::Kind::kKey;
  input.time_ms = time;
  input.pressed = state == WL_KEYBOARD_KEY_STATE_PRESSED;
  // Evdev codes are 8 below the keymap's.
  const xkb_keycode_t code = key + 8;
  input.keysym = xkb_state_key_get_one_sym(self->xkb_state_, code);
  if (input.pressed) {
    xkb_state_key_get_utf8(self->xkb_state_, code, input.text, sizeof input.text);
  }
  const struct {
    const char* name;
    uint32_t bit;
  } modifiers[] = {{XKB_MOD_NAME_SHIFT, WaylandInput::kShift},
                   {XKB_MOD_NAME_CTRL, WaylandInput::kControl},
                   {XKB_MOD_NAME_ALT, WaylandInput::kAlt},
                   {XKB_MOD_NAME_LOGO, WaylandInput::kLogo}};
  for (const auto& m : modifiers) {
    // The call answers -1 when the keymap has no modifier of that name. The comparison keeps this
    // from counting as held, which a plain truth test would not.
    if (xkb_state_mod_name_is_active(self->xkb_state_, m.name, XKB_STATE_MODS_EFFECTIVE) > 0) {
      input.modifiers |= m.bit;
    }
  }
  self->Queue(input);
}

void WaylandSurfaceImpl::Modifiers(void* data, wl_keyboard*, uint32_t, uint32_t depressed,
                                   uint32_t latched, uint32_t locked, uint32_t group) {
  auto* self = static_cast<WaylandSurfaceImpl*>(data);
  if (self->xkb_state_ != nullptr) {
    // The protocol sends a single group. It goes in as the locked layout, with the depressed and
    // latched layouts at 0, so the effective layout comes out equal to it.
    xkb_state_update_mask(self->xkb_state_, depressed, latched, locked, 0, 0, group);
  }
}

// An eventfd adds up what is written: three events before the next TakeInput leave 3, and one read
// clears them all. A write can fail for a full counter, but then the descriptor is readable
// already, so the result is ignored.
void WaylandSurfaceImpl::Queue(const WaylandInput& input) {
  input_.push_back(input);
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(input_fd_, &one, sizeof one);
}

// The counter is cleared before the list is taken. An event queued between the two steps is
// returned now and leaves the descriptor readable, which costs one empty call. In the other order,
// an event could stay in the list with nothing left to announce it. The descriptor is
// non-blocking, so with nothing waiting the call returns an empty list.
std::vector<WaylandInput> WaylandSurfaceImpl::TakeInput() {
  uint64_t count = 0;
  [[maybe_unused]] const ssize_t read_bytes = read(input_fd_, &count, sizeof count);
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<WaylandInput> taken;
  taken.swap(input_);
  return taken;
}

// Both protocols are needed: the lock holds the cursor in place, and the relative pointer reports
// movement that a locked pointer no longer shows as positions. Calling it again while locked keeps
// the existing objects. True means the requests were sent; the compositor decides when the lock
// becomes active, and its word of that is ignored.
bool WaylandSurfaceImpl::LockPointer(std::string& why) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (constraints_ == nullptr || relative_ == nullptr) {
    why = std::string("the compositor lacks ") +
          (constraints_ == nullptr && relative_ == nullptr
               ? "pointer constraints and relative pointer"
           : constraints_ == nullptr ? "pointer constraints"
                                     : "relative pointer") +
          " (zwp_pointer_constraints_v1, zwp_relative_pointer_manager_v1)";
    return false;
  }
  if (pointer_ == nullptr) {
    why = "the compositor's seat has no pointer";
    return false;
  }
  if (locked_ == nullptr) {
    // A persistent lock comes back by itself after the surface loses and regains the pointer; a
    // one-shot lock would be spent at the first loss.
    locked_ = zwp_pointer_constraints_v1_lock_pointer(
        constraints_, surface_, pointer_, nullptr, ZWP_POINTER_CONSTRAINTS_V1_LIFETIME_PERSISTENT);
    zwp_locked_pointer_v1_add_listener(locked_, &kLockedListener, this);
  }
  if (relative_pointer_ == nullptr) {
    relative_pointer_ = zwp_relative_pointer_manager_v1_get_relative_pointer(relative_, pointer_);
    zwp_relative_pointer_v1_add_listener(relative_pointer_, &kRelativeListener, this);
  }
  wl_display_flush(display_);
  return true;
}

// Harmless without a lock. Destroying the relative pointer also ends the motion events, so no more
// movement is queued until the next LockPointer; what was queued before stays for TakeInput.
void WaylandSurfaceImpl::UnlockPointer() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (locked_ != nullptr) zwp_locked_pointer_v1_destroy(locked_);
  if (relative_pointer_ != nullptr) zwp_relative_pointer_v1_destroy(relative_pointer_);
  locked_ = nullptr;
  relative_pointer_ = nullptr;
  wl_display_flush(display_);
}

void WaylandSurfaceImpl::ShowCursor(bool visible) {
  std::lock_guard<std::mutex> lock(mutex_);
  cursor_visible_ = visible;
  ApplyCursor();
}

void WaylandSurfaceImpl::Global(void* data, wl_registry* registry, uint32_t name,
                                const char* interface, uint32_t version) {
  auto* self = static_cast<WaylandSurfaceImpl*>(data);
  const std::string_view kind(interface);
  // Binding a higher version than the compositor announces is a protocol error that ends the
  // connection, so the lower of the two is taken: wanted 4 with 3 announced binds 3.
  auto bind = [&](const wl_interface* type, uint32_t wanted) {
    return wl_registry_bind(registry, name, type, std::min(version, wanted));
  };
  if (kind == wl_compositor_interface.name) {
    // Version 4 is the one that brings wl_surface.damage_buffer, which CommitRefresh and Present
    // use.
    self->compositor_ = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
  } else if (kind == wl_shm_interface.name) {
    self->shm_ = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
  } else if (kind == xdg_wm_base_interface.name) {
    self->wm_base_ = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 1));
    xdg_wm_base_add_listener(self->wm_base_, &kWmBaseListener, self);
  } else if (kind == wp_presentation_interface.name) {
    self->presentation_ = static_cast<wp_presentation*>(bind(&wp_presentation_interface, 1));
    wp_presentation_add_listener(self->presentation_, &kPresentationListener, self);
  } else if (kind == zwp_pointer_constraints_v1_interface.name) {
    self->constraints_ =
        static_cast<zwp_pointer_constraints_v1*>(bind(&zwp_pointer_constraints_v1_interface, 1));
  } else if (kind == zwp_relative_pointer_manager_v1_interface.name) {
    self->relative_ = static_cast<zwp_relative_pointer_manager_v1*>(
        bind(&zwp_relative_pointer_manager_v1_interface, 1));
#ifdef DUALTASK_HAVE_TEARING_CONTROL
  } else if (kind == wp_tearing_control_manager_v1_interface.name) {
    self->tearing_manager_ = static_cast<wp_tearing_control_manager_v1*>(
        bind(&wp_tearing_control_manager_v1_interface, 1));
#endif
  } else if (kind == wl_seat_interface.name && self->seat_ == nullptr) {
    // The first seat announced is used; the test on seat_ leaves later ones unbound.
    self->seat_ = static_cast<wl_seat*>(bind(&wl_seat_interface, 5));
    wl_seat_add_listener(self->seat_, &kSeatListener, self);
  } else if (kind == wl_output_interface.name) {
    // The listener keeps this object's address, so it lives on the heap: outputs_ may grow and
    // move its pointers without moving the Output itself.
    auto output = std::make_unique<Output>();
    output->proxy = static_cast<wl_output*>(bind(&wl_output_interface, 4));
    wl_output_add_listener(output->proxy, &kOutputListener, output.get());
    self->outputs_.push_back(std::move(output));
  }
}

// Listeners run on the calling thread here and without the mutex, so this is for use before
// thread_ starts.
void WaylandSurfaceImpl::Roundtrip() {
  if (wl_display_roundtrip(display_) < 0) Refuse("the compositor closed the connection");
}

void WaylandSurfaceImpl::Connect(const ScreenFacts& screen) {
  const char* socket = std::getenv("WAYLAND_DISPLAY");
  facts_.socket = socket != nullptr ? socket : "wayland-0";
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  completions_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  input_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  display_ = wl_display_connect(nullptr);
  if (display_ == nullptr) {
    Refuse("no Wayland compositor answers on '" + facts_.socket + "'");
  }
  facts_.compositor = PeerName(wl_display_get_fd(display_));
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &kRegistryListener, this);
  // This one brings the list of globals, which Global binds as they are announced. The objects
  // bound that way send their first events afterwards, so a second round trip is needed.
  Roundtrip();
  Roundtrip();  // the outputs' and the presentation clock's events
  if (presentation_ == nullptr) {
    Refuse("the compositor has no presentation feedback (wp_presentation)");
  }
  if (compositor_ == nullptr || shm_ == nullptr || wm_base_ == nullptr) {
    Refuse("the compositor lacks wl_compositor, wl_shm or xdg_wm_base");
  }
  if (outputs_.empty()) Refuse("the compositor has no output");
  facts_.clock_id = clock_id_;
  clock_ = std::make_unique<PresentationClock>(clock_id_);
  facts_.clock_name = clock_->Name();
  facts_.pointer_constraints = constraints_ != nullptr;
  facts_.relative_pointer = relative_ != nullptr;

  // The first output stands in when the screen has no name or no output bears it, so a match is
  // not guaranteed. facts_.output tells which one was taken.
  const Output* chosen = outputs_.front().get();
  for (const auto& output : outputs_) {
    if (!screen.name.empty() && output->name == screen.name) chosen = output.get();
  }
  facts_.output = !chosen->name.empty()    ? chosen->name
                  : !chosen->model.empty() ? chosen->make + " " + chosen->model
                                           : "unnamed";
  facts_.output_description = chosen->description;
  facts_.mode_width = chosen->width;
  facts_.mode_height = chosen->height;
  facts_.mode_refresh_mhz = chosen->refresh_mhz;

  surface_ = wl_compositor_create_surface(compositor_);
  AcceptInput(false);
#ifdef DUALTASK_HAVE_TEARING_CONTROL
  if (tearing_manager_ != nullptr) {
    // vsync is the protocol's default too, but a compositor may let full-screen surfaces tear
    // unless told otherwise: the frames are timed by their vblank.
    tearing_ = wp_tearing_control_manager_v1_get_tearing_control(tearing_manager_, surface_);
    wp_tearing_control_v1_set_presentation_hint(tearing_,
                                                WP_TEARING_CONTROL_V1_PRESENTATION_HINT_VSYNC);
    facts_.tearing_control = true;
  }
#endif
  output_ = chosen->proxy;
  MakeToplevel();
  // A commit without a buffer asks for the first configure; attaching a picture before that is
  // acknowledged would be a protocol error. The compositor gets up to 20 round trips to answer.
  wl_surface_commit(surface_);
  for (int i = 0; i < 20 && !configured_; ++i) Roundtrip();
  if (!configured_) Refuse("the compositor never configured the participant's surface");
  // The configured size comes first, then the output's current mode, then the size in ScreenFacts.
  // Width and height fall back independently, and the buffers are sized from the result.
  width_ = configured_width_ > 0 ? configured_width_
                                 : (chosen->width > 0 ? chosen->width : screen.width);
  height_ = configured_height_ > 0 ? configured_height_
                                   : (chosen->height > 0 ? chosen->height : screen.height);
  if (width_ <= 0 || height_ <= 0 || width_ > 16384 || height_ > 16384) {
    Refuse("the compositor gave the participant's surface no usable size");
  }
  facts_.width = width_;
  facts_.height = height_;
  MakeBuffers();

  // Millihertz to nanoseconds: 59940 gives 1e12 / 59940, cut to 16,683,350 ns. An output without a
  // rate starts at 60 Hz, and the refresh carried by the feedback can replace either value.
  const uint64_t nominal =
      chosen->refresh_mhz > 0 ? static_cast<uint64_t>(1e12 / chosen->refresh_mhz) : 16'666'667;
  // The visible lines and a twentieth more for the blanking, rounded to the nearest: 1080 gives
  // 1134 and 1440 gives 1512.
  const uint32_t lines = static_cast<uint32_t>(height_ * 1.05 + 0.5);
  timeline_ = std::make_unique<WaylandFeedbackTimeline>(nominal, lines);

  // The first picture: black, all of it.
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The new memory file reads as zeros, which is black in XRGB8888, so the buffer needs no
    // drawing. Hand comes first because Queue takes up the buffer that was handed out.
    ring_.Hand();
    shown_ = ring_.Queue();
    wl_surface_attach(surface_, buffers_[shown_].proxy, 0, 0);
    wl_surface_damage_buffer(surface_, 0, 0, width_, height_);
    CommitRefresh(Now());
  }
  // Started last because the listeners use clock_, timeline_ and the buffers without null tests.
  // The answer to the commit just made waits in the socket until the thread reads it.
  thread_ = std::thread([this] { Run(); });
}

// Shared by Connect and Raise. output_ must be chosen already, and the caller has to follow with a
// commit that carries no buffer, which is what makes the compositor send the configure.
void WaylandSurfaceImpl::MakeToplevel() {
  xdg_surface_ = xdg_wm_base_get_xdg_surface(wm_base_, surface_);
  xdg_surface_add_listener(xdg_surface_, &kXdgSurfaceListener, this);
  toplevel_ = xdg_surface_get_toplevel(xdg_surface_);
  xdg_toplevel_add_listener(toplevel_, &kToplevelListener, this);
  xdg_toplevel_set_title(toplevel_, "Dual task");
  xdg_toplevel_set_app_id(toplevel_, "dualtask");
  xdg_toplevel_set_fullscreen(toplevel_, output_);
}

// For the main thread. The wait releases mutex_, which Run needs in order to dispatch the
// configure that clears remapping_; called from a listener, it would block the very thread it
// waits for. If half a second passes without a configure it returns all the same, and Present
// answers 0 until one comes.
void WaylandSurfaceImpl::Raise() {
  // A client cannot raise or focus its own surface; a compositor puts a newly mapped toplevel on
  // top and gives it the keyboard. The surface was mapped when the back end started, and the
  // program's other windows came over it since.
  std::unique_lock<std::mutex> lock(mutex_);
  // The order is xdg-shell's: the toplevel goes before its xdg_surface, and a wl_surface must hold
  // no buffer when it is given a new xdg_surface. Hence the null attach and its own commit before
  // MakeToplevel.
  xdg_toplevel_destroy(toplevel_);
  xdg_surface_destroy(xdg_surface_);
  wl_surface_attach(surface_, nullptr, 0, 0);
  wl_surface_commit(surface_);
  configured_ = false;
  remapping_ = true;
  MakeToplevel();
  wl_surface_commit(surface_);
  wl_display_flush(display_);
  remapped_.wait_for(lock, std::chrono::milliseconds(500), [this] { return !remapping_; });
}

// One memory file holds the ring's pictures end to end, four bytes a pixel and no padding. At 1920
// by 1080 the stride is 7680 and a picture takes 8,294,400 bytes, so buffer i starts at i times
// that. The compositor gets the same file, so what is drawn through pixels needs no copying to
// reach it.
void WaylandSurfaceImpl::MakeBuffers() {
  stride_ = width_ * 4;
  const std::size_t one = static_cast<std::size_t>(stride_) * height_;
  memory_bytes_ = one * BufferRing::kSize;
  const int fd = memfd_create("dualtask-frames", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(memory_bytes_)) != 0) {
    if (fd >= 0) close(fd);
    Refuse("no shared memory for the frames");
  }
  memory_ = mmap(nullptr, memory_bytes_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory_ == MAP_FAILED) {
    // MAP_FAILED is not null; left in place, it would make the destructor pass it to munmap.
    memory_ = nullptr;
    close(fd);
    Refuse("the frames' shared memory cannot be mapped");
  }
  wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<int32_t>(memory_bytes_));
  for (int i = 0; i < BufferRing::kSize; ++i) {
    Buffer& b = buffers_[i];
    b.owner = this;
    b.index = i;
    b.pixels = static_cast<uint8_t*>(memory_) + one * i;
    b.proxy = wl_shm_pool_create_buffer(pool, static_cast<int32_t>(one * i), width_, height_,
                                        stride_, WL_SHM_FORMAT_XRGB8888);
    wl_buffer_add_listener(b.proxy, &kBufferListener, &b);
  }
  // The buffers keep the pool's memory alive for the compositor and the mapping keeps it for this
  // process, so the pool and the descriptor can both go.
  wl_shm_pool_destroy(pool);
  close(fd);
}

WaylandSurfaceImpl::~WaylandSurfaceImpl() {
  // The thread goes first, since it uses everything released below. The flag is set before the
  // write, so a poll ended by the write finds it set.
  stop_ = true;
  if (wake_fd_ >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wake_fd_, &one, sizeof one);
  }
  if (thread_.joinable()) thread_.join();
  // Publishing needs timeline_, so a Connect that failed before making it has nothing to withdraw.
  if (timeline_ && channel_ != nullptr) channel_->Withdraw(this);
  if (display_ != nullptr) {
    // Objects go before those they were made from. xdg-shell wants the toplevel gone before its
    // xdg_surface, that before the wl_surface, and the xdg_wm_base after its surfaces. The
    // disconnect comes last because it frees the display that the proxies refer to.
    for (Feedback& f : feedbacks_) {
      if (f.proxy != nullptr) wp_presentation_feedback_destroy(f.proxy);
    }
    if (frame_callback_ != nullptr) wl_callback_destroy(frame_callback_);
    for (Buffer& b : buffers_) {
      if (b.proxy != nullptr) wl_buffer_destroy(b.proxy);
    }
    if (toplevel_ != nullptr) xdg_toplevel_destroy(toplevel_);
    if (xdg_surface_ != nullptr) xdg_surface_destroy(xdg_surface_);
#ifdef DUALTASK_HAVE_TEARING_CONTROL
    if (tearing_ != nullptr) wp_tearing_control_v1_destroy(tearing_);
    if (tearing_manager_ != nullptr) wp_tearing_control_manager_v1_destroy(tearing_manager_);
#endif
    if (surface_ != nullptr) wl_surface_destroy(surface_);
    if (relative_pointer_ != nullptr) zwp_relative_pointer_v1_destroy(relative_pointer_);
    if (locked_ != nullptr) zwp_locked_pointer_v1_destroy(locked_);
    if (pointer_ != nullptr) wl_pointer_destroy(pointer_);
    if (keyboard_ != nullptr) wl_keyboard_destroy(keyboard_);
    for (auto& output : outputs_) wl_output_destroy(output->proxy);
    if (seat_ != nullptr) wl_seat_destroy(seat_);
    if (relative_ != nullptr) zwp_relative_pointer_manager_v1_destroy(relative_);
    if (constraints_ != nullptr) zwp_pointer_constraints_v1_destroy(constraints_);
    if (presentation_ != nullptr) wp_presentation_destroy(presentation_);
    if (wm_base_ != nullptr) xdg_wm_base_destroy(wm_base_);
    if (shm_ != nullptr) wl_shm_destroy(shm_);
    if (compositor_ != nullptr) wl_compositor_destroy(compositor_);
    if (registry_ != nullptr) wl_registry_destroy(registry_);
    wl_display_flush(display_);
    wl_display_disconnect(display_);
  }
  if (memory_ != nullptr) munmap(memory_, memory_bytes_);
  if (wake_fd_ >= 0) close(wake_fd_);
  if (completions_fd_ >= 0) close(completions_fd_);
  if (input_fd_ >= 0) close(input_fd_);
  if (xkb_state_ != nullptr) xkb_state_unref(xkb_state_);
  if (keymap_ != nullptr) xkb_keymap_unref(keymap_);
  if (xkb_ != nullptr) xkb_context_unref(xkb_);
}

// To be called before the commit it is meant for, since the request covers the surface's next
// commit. It takes the first free slot, or else the one committed longest ago, which is all that
// committed_ns is used for. The holder of a frame given up this way gets no completion for it.
Feedback* WaylandSurfaceImpl::NewFeedback(uint32_t serial, uint64_t now) {
  Feedback* slot = nullptr;
  for (Feedback& f : feedbacks_) {
    if (f.proxy == nullptr) {
      slot = &f;
      break;
    }
    if (slot == nullptr || f.committed_ns < slot->committed_ns) slot = &f;
  }
  if (slot->proxy != nullptr) {
    // The oldest was never answered: given up, its frame is lost.
    wp_presentation_feedback_destroy(slot->proxy);
    slot->proxy = nullptr;
  }
  slot->owner = this;
  slot->serial = serial;
  slot->committed_ns = now;
  slot->proxy = wp_presentation_feedback(presentation_, surface_);
  wp_presentation_feedback_add_listener(slot->proxy, &kFeedbackListener, slot);
  return slot;
}

// A request is answered once, by presented or discarded, so its proxy is of no use afterwards. The
// null proxy is what marks the slot as free for NewFeedback.
void WaylandSurfaceImpl::Release(Feedback& feedback) {
  if (feedback.proxy != nullptr) wp_presentation_feedback_destroy(feedback.proxy);
  feedback.proxy = nullptr;
  feedback.serial = 0;
}

void WaylandSurfaceImpl::CommitRefresh(uint64_t now) {
  // A pixel damaged makes the compositor repaint the surface at the next refresh, and answer the
  // feedback, without a picture of ours changing.
  wl_surface_damage_buffer(surface_, 0, 0, 1, 1);
  // Callback and feedback belong to the state that the commit takes with it, so both are requested
  // before it; asked for afterwards, they would wait for the following commit. Serial 0 marks a
  // commit nobody waits for: its feedback feeds the timeline but makes no completion.
  RequestFrame();
  NewFeedback(0, now);
  wl_surface_commit(surface_);
  wl_display_flush(display_);
}

void WaylandSurfaceImpl::FeedbackPresented(void* data, struct wp_presentation_feedback*,
                                           uint32_t tv_sec_hi, uint32_t tv_sec_lo, uint32_t tv_nsec,
                                           uint32_t refresh, uint32_t seq_hi, uint32_t seq_lo,
                                           uint32_t flags) {
  auto* f = static_cast<Feedback*>(data);
  WaylandSurfaceImpl* self = f->owner;
  // Seconds and frame counter each come as two 32-bit halves: a high half of 1 and a low half of 5
  // make 4,294,967,301.
  const uint64_t seconds = (static_cast<uint64_t>(tv_sec_hi) << 32) | tv_sec_lo;
  const uint64_t now = Now();
  const uint64_t at = self->clock_->ToMonotonic(seconds * 1'000'000'000ULL + tv_nsec, now);
  const uint64_t seq = (static_cast<uint64_t>(seq_hi) << 32) | seq_lo;
  // Asked before Presented takes the report in, because the report may end the stretch without
  // feedback, and server_vblanks_ is to know that this one followed it.
  const bool after_stretch_without = self->timeline_->without_vblank();
  self->timeline_->Presented(at, refresh, seq, flags);
  self->server_vblanks_.Reported(self->timeline_->msc(), at, after_stretch_without);
  self->last_feedback_ns_ = now;
  // Whoever presents the participant's frames counts refreshes from here, as from an X vblank.
  if (self->channel_ != nullptr) {
    self->channel_->Publish(
        {self->timeline_->msc(), self->timeline_->latest_ns(), self->timeline_->period_ns()});
  }
  if (f->serial != 0) {
    // Zero copy means the compositor passed the buffer to the display hardware as it is, which is
    // reported as a flip; anything else went through a copy.
    const PresentMode mode =
        (flags & kFeedbackZeroCopy) != 0 ? PresentMode::kFlip : PresentMode::kCopy;
    self->completions_.push_back({f->serial, self->timeline_->msc(), at, mode, flags});
    self->Signal();
  }
  self->Release(*f);
  // Prime waits on the count of presented frames that was raised above.
  self->primed_.notify_all();
}

void WaylandSurfaceImpl::FeedbackDiscarded(void* data, struct wp_presentation_feedback*) {
  auto* f = static_cast<Feedback*>(data);
  WaylandSurfaceImpl* self = f->owner;
  const uint64_t now = Now();
  self->last_feedback_ns_ = now;
  // A discarded refresh commit is neither counted nor reported, as no picture was lost with it.
  // For a drawn frame the completion carries the time of this word and the counter of the latest
  // frame shown, there being no presentation to take them from.
  if (f->serial != 0) {
    // A frame of ours never shown: skipped, as the X server says of one a later frame replaced.
    self->timeline_->Discarded();
    self->completions_.push_back({f->serial, self->timeline_->msc(), now, PresentMode::kSkip});
    self->Signal();
  }
  self->Release(*f);
}

void WaylandSurfaceImpl::FrameDone(void* data, wl_callback* callback, uint32_t) {
  auto* self = static_cast<WaylandSurfaceImpl*>(data);
  wl_callback_destroy(callback);
  // The compositor is painting the latest commit: the next one, made now, goes into the frame
  // after it, so its repaint loop never falls idle between two of ours (which would restart it at
  // its own pace rather than the output's). An older commit's callback asks for nothing.
  if (callback != self->frame_callback_) return;
  // CommitRefresh sets the next callback, and so the commits keep themselves going. Present
  // replaces frame_callback_ as well: its commit takes over the chain, and the callback it
  // displaced ends at the test above, which leaves one chain rather than two.
  self->frame_callback_ = nullptr;
  self->last_frame_ns_ = Now();
  self->CommitRefresh(self->last_frame_ns_);
}

void WaylandSurfaceImpl::RequestFrame() {
  frame_callback_ = wl_surface_frame(surface_);
  wl_callback_add_listener(frame_callback_, &kFrameListener, this);
}

void WaylandSurfaceImpl::AcceptInput(bool takes) {
  // Only while it shows the task does the surface take the pointer and the keys. Before that it
  // lies black under the program's other windows, only for the feedback of every refresh, and a
  // click beside the operator's dialog would otherwise make the compositor put it over them.
  wl_region* nothing = takes ? nullptr : wl_compositor_create_region(compositor_);
  // A null region means the whole surface takes input, a region with nothing added means no part
  // of it does. The request copies the region, so it can be destroyed at once.
  wl_surface_set_input_region(surface_, nothing);
  if (nothing != nullptr) wl_region_destroy(nothing);
  // Applied with the next commit, at the next frame callback.
  wl_display_flush(display_);
}

void WaylandSurfaceImpl::Signal() {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(completions_fd_, &one, sizeof one);
}

void WaylandSurfaceImpl::Run() {
  while (!stop_) {
    {
      // prepare_read refuses while events are still queued, so those are dispatched first;
      // otherwise poll could sleep on events already read from the socket. The flush sends what
      // the listeners asked for before the thread sleeps.
      std::lock_guard<std::mutex> lock(mutex_);
      while (wl_display_prepare_read(display_) != 0) wl_display_dispatch_pending(display_);
      wl_display_flush(display_);
    }
    // Polled without mutex_, so the main thread can draw and commit meanwhile. The limit of 50 ms
    // lets the stall check at the end of the loop run even when no event comes.
    pollfd fds[2] = {{wl_display_get_fd(display_), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    const int ready = poll(fds, 2, 50);
    if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
      if (wl_display_read_events(display_) < 0) {
        // Signal makes the completions descriptor readable, so a holder polling it wakes and can
        // find Healthy false.
        broken_ = true;
        Signal();
        return;
      }
    } else {
      // A prepared read has to end in a read or a cancel; left open, it would hold up another
      // thread reading from the same display.
      wl_display_cancel_read(display_);
    }
    if ((fds[0].revents & (POLLERR | POLLHUP)) != 0) {
      broken_ = true;
      Signal();
      return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (wl_display_dispatch_pending(display_) < 0) {
      broken_ = true;
      Signal();
      return;
    }
    // No answer for a few refreshes (the surface was hidden, the compositor stalled): commit
    // again, so that a compositor that dropped the request starts answering once it repaints.
    const uint64_t now = Now();
    // At 60 Hz four periods are about 67 ms. With a pass every 50 ms when nothing arrives, a
    // silent compositor gets a new commit about every 100 ms.
    const uint64_t quiet = 4 * timeline_->period_ns();
    if (now > last_frame_ns_ + quiet && now > last_commit_check_ns_ + quiet) {
      last_commit_check_ns_ = now;
      CommitRefresh(now);
    }
  }
}

// Waits for new presentations counted from the call, not from the start. True means at least one
// came, even if fewer than asked: 3 out of 10 within the time is still true, and none is false.
// The wait releases mutex_, which Run needs to dispatch the feedback.
bool WaylandSurfaceImpl::Prime(int reports, int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  const uint64_t before = timeline_->counts().presented;
  primed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    return timeline_->counts().presented >= before + static_cast<uint64_t>(reports) || broken_;
  });
  return timeline_->counts().presented > before;
}

// Null means the ring has no buffer to hand out now, so the caller has to do without this frame or
// ask again later. The stride is set either way. Present then queues the buffer handed out here.
uint8_t* WaylandSurfaceImpl::NextBuffer(int& stride) {
  std::lock_guard<std::mutex> lock(mutex_);
  stride = stride_;
  const int k = ring_.Hand();
  return k >= 0 ? buffers_[k].pixels : nullptr;
}

uint32_t WaylandSurfaceImpl::Present() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Not configured after being mapped again: no buffer may be attached yet.
  if (ring_.handed() < 0 || remapping_) return 0;
  shown_ = ring_.Queue();
  // Zero is skipped when the count wraps, so 4,294,967,295 is followed by 1: a serial of 0 marks
  // refresh commits in the feedback and a refusal in the return value.
  if (++serial_ == 0) serial_ = 1;
  wl_surface_attach(surface_, buffers_[shown_].proxy, 0, 0);
  // The whole surface is damaged because this buffer may differ anywhere from the one shown
  // before, and the compositor need not repaint what is not marked.
  wl_surface_damage_buffer(surface_, 0, 0, width_, height_);
  RequestFrame();
  NewFeedback(serial_, Now());
  wl_surface_commit(surface_);
  wl_display_flush(display_);
  return serial_;
}

// Clears the counter before taking the list, for the same reason as TakeInput. One call returns
// drawn frames both shown and skipped, in the order their answers were dispatched, and the holder
// matches them by serial.
std::vector<PresentCompletion> WaylandSurfaceImpl::TakeCompletions() {
  uint64_t count = 0;
  [[maybe_unused]] const ssize_t read_bytes = read(completions_fd_, &count, sizeof count);
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<PresentCompletion> taken;
  taken.swap(completions_);
  return taken;
}

// A thin handle over the surface: it holds no state of its own, and while it exists TakeFrames
// refuses a second one. Its destructor hands the surface back through owner_, which is still alive
// at that point.
class WaylandFrames final : public PresentedFrames {
 public:
  explicit WaylandFrames(std::shared_ptr<WaylandSurfaceImpl> surface)
      : owner_(std::move(surface)), surface_(*owner_) {}
  ~WaylandFrames() override { surface_.FramesReleased(); }

  int width() const override { return surface_.facts().width; }
  int height() const override { return surface_.facts().height; }
  bool shared_memory() const override { return true; }
  int fd() const override { return surface_.completions_fd(); }
  uint8_t* NextBuffer(int& stride) override { return surface_.NextBuffer(stride); }
  // The compositor shows a commit at its next repaint; there is no refresh to ask for.
  uint32_t Present(uint64_t) override { return surface_.Present(); }
  std::vector<PresentCompletion> TakeCompletions() override { return surface_.TakeCompletions(); }
  bool Healthy() const override { return surface_.Healthy(); }
  bool covers_output() const override { return true; }

 private:
  // The frames may outlive the back end that made them (a tool ends its timer first).
  std::shared_ptr<WaylandSurfaceImpl> owner_;
  // Declared after owner_ because it is initialised from it, and members are built in the order of
  // declaration.
  WaylandSurfaceImpl& surface_;
};

// One holder at a time: two would draw from the same ring and take each other's completions.
// Accepting input begins here, with the first pictures to come. shared_from_this relies on the
// object being owned by a shared_ptr, as Open makes it.
std::unique_ptr<PresentedFrames> WaylandSurfaceImpl::TakeFrames(std::string& why) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (frames_taken_) {
    why = "the participant's Wayland surface already shows frames of another";
    return nullptr;
  }
  frames_taken_ = true;
  AcceptInput(true);
  return std::make_unique<WaylandFrames>(shared_from_this());
}

}  // namespace

std::shared_ptr<WaylandSurface> WaylandSurface::Open(const ScreenFacts& screen,
                                                     PresentChannel* channel) {
  // An empty WAYLAND_DISPLAY counts as unset. WAYLAND_SOCKET names a descriptor already connected,
  // which wl_display_connect uses by itself, so either variable is enough to go on.
  const char* socket = std::getenv("WAYLAND_DISPLAY");
  if ((socket == nullptr || *socket == '\0') && std::getenv("WAYLAND_SOCKET") == nullptr) {
    Refuse("no Wayland compositor (WAYLAND_DISPLAY is not set)");
  }
  auto surface = std::make_shared<WaylandSurfaceImpl>(channel);
  surface->Connect(screen);
  return surface;
}

#else

std::shared_ptr<WaylandSurface> WaylandSurface::Open(const ScreenFacts&, PresentChannel*) {
  // Keeps the same contract as a failed start, so callers handle a build without Wayland like a
  // compositor that does not answer.
  Refuse(
      "this program was built without Wayland support (libwayland-dev or wayland-protocols "
      "was missing)");
}

#endif

}  // namespace dualtask::display
