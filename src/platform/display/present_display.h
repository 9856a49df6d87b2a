#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/display/screen_facts.h"
#include "timing/timer_platform.h"

namespace dualtask::timing {

// Refresh events from the X server's Present extension: the vblank counter (MSC) and its time
// stamps (UST) of the CRTC that shows the participant's screen, followed through a small marker
// window of its own on that screen (input passes through it; nothing is drawn). The line and the
// frame follow from the latest stamp and the measured period (see present_timeline.h).
//
// Throws DisplayError with the reason when the participant's window is not on an X11 display, the
// server has no Present 1.0 or later, or it reports no vblank for that screen.
std::unique_ptr<DisplayBackEnd> MakePresentDisplay(const ScreenFacts& screen);

// While an X Present back end runs: its time without vblank reports (paced by the clock meanwhile)
// since it started, the stretch going on included. Whoever measures over a span of its own takes
// the difference of two readings. nullopt while none runs.
std::optional<uint64_t> PresentTimeWithoutVblankNs();

}  // namespace dualtask::timing
