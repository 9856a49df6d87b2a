#pragma once

#include <cstdint>
#include <memory>

#include "platform/display/present_channel.h"
#include "platform/display/screen_facts.h"
#include "timing/timer_platform.h"

namespace dualtask::display {

// Refresh events from the X server's Present extension: the vblank counter (MSC) and its time
// stamps (UST) of the CRTC that shows the participant's screen, followed through a small marker
// window of its own on that screen (input passes through it; nothing is drawn). The line and the
// frame follow from the latest stamp and the measured period (see present_timeline.h).
//
// Throws DisplayError with the reason when the participant's window is not on an X11 display, the
// server has no Present 1.0 or later, or it reports no vblank for that screen.
//
// `channel` (may be null) hears of every vblank, of the back end's start and end and of its time
// without vblank, and hands the presented frames' tally to the run's timing lines.
std::unique_ptr<timing::DisplayBackEnd> MakePresentDisplay(const ScreenFacts& screen,
                                                           PresentChannel* channel);

}  // namespace dualtask::display
