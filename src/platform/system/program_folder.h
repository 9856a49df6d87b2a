#pragma once

#include <string>

namespace dualtask {

// The program folder, ending in "/": $DUALTASK_HOME when set (so a lab can install the program
// read-only and keep pictures, the error sound, results and logs elsewhere), otherwise the folder
// of the running executable.
std::string ProgramFolder();

}  // namespace dualtask
