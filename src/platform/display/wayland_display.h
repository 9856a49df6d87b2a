#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/display/present_channel.h"
#include "platform/display/present_frames.h"
#include "platform/display/screen_facts.h"
#include "timing/timer_platform.h"

namespace dualtask::display {

// Refresh events from a Wayland compositor's presentation feedback: the participant's own
// full-screen surface on the output that shows the participant's screen commits at every refresh,
// and each `presented` word is a vblank report (period from its refresh, MSC from its sequence, or
// counted from its times where the output keeps none), its time converted from the compositor's
// clock. Locked to the monitor only while the feedback says its times are the hardware's
// (vsync, hw_clock and hw_completion).
//
// Throws DisplayError with the reason when no compositor answers, it has no wp_presentation, or
// it presents nothing within a second and a half.
//
// `channel` (may be null) hears of every presentation as a vblank, of the back end's start and end
// and of its time without feedback, and hands the presented frames' tally to the timing lines.
std::unique_ptr<timing::DisplayBackEnd> MakeWaylandDisplay(const ScreenFacts& screen,
                                                           PresentChannel* channel);

// True when a Wayland compositor is named to the program (WAYLAND_DISPLAY or WAYLAND_SOCKET).
bool WaylandSessionNamed();

// While a Wayland back end runs: the frames of the participant's surface, for whoever draws its
// pictures (one holder at a time). nullptr with the reason otherwise.
std::unique_ptr<PresentedFrames> OpenWaylandFrames(std::string& why);

class WaylandSurface;
// While a Wayland back end runs: the participant's surface it follows, for the window that takes
// its input; nullptr otherwise.
std::shared_ptr<WaylandSurface> RunningWaylandSurface();

}  // namespace dualtask::display
