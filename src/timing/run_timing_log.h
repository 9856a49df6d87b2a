#pragma once

namespace dualtask::timing {

class THPVideoTimer;

// Closes a run's operator log with its timing: scheduling that changed during the run, then one
// summary line (refreshes, misses, late updates, largest gap, length against the nominal).
void LogRunTiming(THPVideoTimer& timer, double run_seconds, double nominal_seconds);

}  // namespace dualtask::timing
