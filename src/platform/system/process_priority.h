#pragma once

#include <string>

namespace dualtask {

// Raises the process to the highest ordinary (not real-time) priority it may take: nice -20 when
// permitted, otherwise the lowest nice value RLIMIT_NICE allows. Returns an empty text on success,
// otherwise a sentence for the operator log saying what happened.
std::string RaiseProcessPriority();

}  // namespace dualtask
