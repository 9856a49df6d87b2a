#pragma once

// The X display the program's windows are on going away. Qt then ends the process with status 1
// and nothing more, which tells a study script nothing and loses the run's files.

#include <functional>

namespace dualtask {

// Calls `end` when Qt reports that the connection to the X server broke, instead of Qt's own exit
// with status 1. `end` does not return: it ends the process with a status of its own.
void OnDisplayLost(std::function<void()> end);

}  // namespace dualtask
