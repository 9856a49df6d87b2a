#pragma once

#include <string>

namespace dualtask {

class Session;

// What would spoil the session, found before the participant sees anything: a display too slow to
// pace the trials, or a run whose files could not all be written (see RunOutputProblem). "" when
// nothing does. Asked again before every run, since the store may change meanwhile.
std::string SessionStartProblem(const Session& session);

}  // namespace dualtask
