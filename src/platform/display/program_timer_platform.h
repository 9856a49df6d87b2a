#pragma once

#include <memory>

#include "platform/display/present_channel.h"
#include "platform/display/screen_facts.h"
#include "timing/timer_platform.h"

namespace dualtask {
class Host;
}

namespace dualtask::display {

// The program's timer platform: the processor's time-stamp counter (identified once), the
// monotonic clock as performance counter and tick count, /proc/cpuinfo's processor speed, Linux
// thread priorities, and the display back end named by DUALTASK_DISPLAY (auto, drm,
// clock[:HZ[:LINES]]), started when video mode is switched on and following `participant_screen`
// (the DRM output that shows it, or the clock model's rate). Host and dispatcher must outlive the
// platform and every timer made on it.
// Takes the time base's first paired read now, for the first timer made on a program timer
// platform afterwards: called as the program starts, the provisional calibration's span has passed
// by the time the first window is built, and nothing waits for it.
void BeginTimeBaseCalibration();

// `presenting` (may be null) hears from the X Present back end while it runs, for whoever presents
// the participant's frames.
std::unique_ptr<timing::TimerPlatform> MakeProgramTimerPlatform(
    Host& host, timing::MainThreadDispatcher& dispatcher, ScreenFacts participant_screen,
    PresentChannel* presenting = nullptr);

}  // namespace dualtask::display
