#pragma once

#include <exception>

#include "app/host.h"

namespace dualtask {

// Runs one event handler's body. A failure of a lower layer (the store, the result files, a
// device) ends the handler and is shown in the platform's error box, as a window platform does at
// the end of an event handler; it never escapes into the timer's delivery or the host's loop.
template <class Body>
void RunHandler(Host* host, Body&& body) {
  try {
    body();
  } catch (const std::exception& error) {
    if (host != nullptr) host->ShowError(error.what(), FailureKind::kStepFailed);
  }
}

}  // namespace dualtask
