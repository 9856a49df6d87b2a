#pragma once

#include "recording/result_files.h"

namespace dualtask {

class Session;

// Collects the sources from the experiment window and its session state.
ResultSources CollectResultSources(const Session& session);

}  // namespace dualtask
