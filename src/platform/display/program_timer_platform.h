#pragma once

#include <memory>

#include "timing/timer_platform.h"

namespace dualtask {
class Host;
}

namespace dualtask::timing {

// The program's timer platform: the processor's time-stamp counter (identified once), the
// monotonic clock as performance counter and tick count, /proc/cpuinfo's processor speed, Linux
// thread priorities, and the display back end named by DUALTASK_DISPLAY (auto, drm,
// clock[:HZ[:LINES]]), started when video mode is switched on. `screen_reported_hz` and
// `screen_height` are what the window system reports for the primary screen (the clock model's
// defaults). Host and dispatcher must outlive the platform and every timer made on it.
std::unique_ptr<TimerPlatform> MakeProgramTimerPlatform(Host& host,
                                                        MainThreadDispatcher& dispatcher,
                                                        double screen_reported_hz,
                                                        int screen_height);

}  // namespace dualtask::timing
