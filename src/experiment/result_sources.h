#pragma once

#include "recording/result_files.h"

namespace dualtask {

class TForm1;

// Collects the sources from the experiment window and its session state.
ResultSources CollectResultSources(const TForm1& form);

}  // namespace dualtask
