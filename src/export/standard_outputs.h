#pragma once

#include <vector>

#include "recording/post_run_outputs.h"

namespace dualtask {

// The outputs made from every finished real run, in the order they are written: what the program
// hands to the experiment and what dualtask-recover hands to a recovery. Add new outputs here.
const std::vector<PostRunOutput>& StandardPostRunOutputs();

}  // namespace dualtask
