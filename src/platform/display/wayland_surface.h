#pragma once

// The participant's surface on a Wayland compositor, on a connection of the program's own (Qt
// keeps its own connection for the other windows): a full-screen xdg toplevel on the participant's
// output whose frames are drawn into shared-memory buffers and committed with a presentation
// feedback request each. Between the frames it is given, it commits again at every refresh (the
// same picture, a pixel damaged), so that the feedback is a report of every refresh: the refresh
// events of the Wayland display back end.
//
// A thread of its own reads the connection; the polling thread reads the beam, the main thread
// hands frames over. No Wayland types in this header.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/display/present_channel.h"
#include "platform/display/present_frames.h"
#include "platform/display/screen_facts.h"
#include "timing/server_vblank_counts.h"
#include "timing/timer_platform.h"

namespace dualtask::display {

// What the compositor told of itself and the output the surface follows.
struct WaylandFacts {
  std::string socket;      // WAYLAND_DISPLAY
  std::string compositor;  // the process on the other end of the socket ("weston"), if known
  std::string output;      // wl_output's name ("HDMI-A-1"), or its make and model
  std::string output_description;
  int32_t mode_width = 0;
  int32_t mode_height = 0;
  int32_t mode_refresh_mhz = 0;
  uint32_t clock_id = 0;  // wp_presentation's
  std::string clock_name;
  int32_t width = 0;  // the surface as configured
  int32_t height = 0;
  bool pointer_constraints = false;
  bool relative_pointer = false;
  // wp_tearing_control_v1 was there, and the surface asks for vsync presentation through it.
  bool tearing_control = false;
};

// An input event on the participant's surface, as the compositor stamped it (milliseconds of its
// input clock, CLOCK_MONOTONIC on desktop compositors; map and check them as X11's).
struct WaylandInput {
  enum class Kind : uint8_t { kKey, kMotion, kButton };
  static constexpr uint32_t kShift = 1, kControl = 2, kAlt = 4, kLogo = 8;
  Kind kind = Kind::kKey;
  uint32_t time_ms = 0;
  bool pressed = false;
  uint32_t keysym = 0;     // the key's symbol in the keyboard's layout (xkbcommon's)
  uint32_t modifiers = 0;  // as the key went down
  char text[8] = {};       // what the key types, UTF-8; empty when nothing
  double dx = 0;           // relative motion, accelerated as the compositor moves its pointer
  uint32_t button = 0;     // Linux button code (BTN_LEFT 0x110)
};

// The surface's beam and counts as of now, for the back end.
struct WaylandBeam {
  uint32_t line = 0;
  timing::FrameTiming frame;
};

class WaylandSurface {
 public:
  // Connects to the compositor of WAYLAND_DISPLAY and puts a black full-screen surface on the
  // output `screen` names (the first one when none matches). Throws DisplayError with the reason.
  // Every presentation is published to `channel` (may be null) as a vblank.
  static std::shared_ptr<WaylandSurface> Open(const ScreenFacts& screen, PresentChannel* channel);
  virtual ~WaylandSurface() = default;

  virtual const WaylandFacts& facts() const = 0;

  // Waits (at most `timeout_ms`) for `reports` presented frames; false when none came.
  virtual bool Prime(int reports, int timeout_ms) = 0;

  // The beam at now (polling thread).
  virtual WaylandBeam ReadBeam() = 0;
  virtual timing::FrameTiming Frame() const = 0;
  virtual uint64_t period_ns() const = 0;
  // True while the latest presented frame's time was the hardware's.
  virtual bool hardware() const = 0;
  virtual uint32_t latest_flags() const = 0;
  virtual bool counter_seen() const = 0;
  virtual std::vector<std::string> TakeNotes() = 0;
  virtual uint64_t WithoutVblankNs() const = 0;
  virtual void RestartWithoutVblank() = 0;
  virtual uint64_t WithoutVblankInAllNs() const = 0;
  // The compositor's presented frames of this surface as vblank reports: where its counter (or
  // the count from its times) jumped.
  virtual timing::ServerVblankCounts ServerVblanks() const = 0;
  virtual void RestartServerVblanks() = 0;

  // Input on the surface, for the participant's window (main thread): readable when some came.
  virtual int input_fd() const = 0;
  virtual std::vector<WaylandInput> TakeInput() = 0;
  // Locks the pointer where it is on the surface (no movement reaches anything else) and reports
  // its relative motion; false with the reason when the compositor lacks pointer constraints or
  // relative pointer, or has no pointer at all.
  virtual bool LockPointer(std::string& why) = 0;
  virtual void UnlockPointer() = 0;
  virtual void ShowCursor(bool visible) = 0;
  // Maps the surface anew, so that the compositor puts it on top and gives it the keyboard (the
  // program's other windows came over it since it was mapped). Waits a moment for the compositor.
  virtual void Raise() = 0;

  // The frames of this surface for whoever draws the participant's pictures (one at a time; the
  // surface must outlive them). nullptr with the reason when another holds them.
  virtual std::unique_ptr<PresentedFrames> TakeFrames(std::string& why) = 0;
};

}  // namespace dualtask::display
