#pragma once

#include <string>

#include "app/window_system_choice.h"

namespace dualtask {

// Before the QApplication is made: chooses the window system from the environment (an X display
// that opens wins over a Wayland session, see app/window_system_choice.h), sets QT_QPA_PLATFORM
// for it and keeps the choice's line for the runs' logs. A refusal sets nothing.
// `pointer_needed`: see WindowSystemFacts.
WindowSystemChoice ChooseProgramWindowSystem(bool pointer_needed = true);

// The latest choice's line; empty before the first.
const std::string& ProgramWindowSystemNote();

}  // namespace dualtask
