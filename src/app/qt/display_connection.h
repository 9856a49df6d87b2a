#pragma once

// The X display the Qt programs show their windows on. Qt aborts when it cannot open one (status
// 134 and six lines about reinstalling) and ends with status 1 when the server goes away: neither
// tells a study script what happened, and the second loses the run's files.

#include <functional>
#include <string>

namespace dualtask {

// Why the X display that Qt would use cannot be opened, in one line that names it; "" when it can
// be opened, or when Qt will not use X (QT_QPA_PLATFORM names another platform, a Wayland session
// that Qt prefers).
std::string UnreachableDisplayProblem();

// Calls `end` when Qt reports that the connection to the X server broke, instead of Qt's own exit
// with status 1. `end` does not return: it ends the process with a status of its own.
void OnDisplayLost(std::function<void()> end);

}  // namespace dualtask
