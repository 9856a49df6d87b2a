#pragma once

#include <memory>
#include <string>

#include "trigger/trigger_output.h"
#include "trigger/trigger_settings.h"

namespace dualtask::trigger {

// The output the settings name (serial or parallel); nullptr and the reason, naming the device,
// when it cannot be opened, and for the output "none".
std::unique_ptr<TriggerOutput> OpenTriggerOutput(const TriggerSettings& settings,
                                                 std::string* reason);

}  // namespace dualtask::trigger
