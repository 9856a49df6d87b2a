#pragma once

// The session's parts, for a test that sets one up (a count, the cursor, a trial's phase) or reads
// what the session's surface does not show. Nothing but tests reaches them.

#include "experiment/session.h"

namespace dualtask {

struct SessionParts {
  explicit SessionParts(Session& session)
      : settings(session.settings_),
        status(session.status_),
        score(session.score_),
        recorder(session.recorder_),
        memory_search(session.memory_search_),
        tracking(session.tracking_) {}

  RunSettings& settings;
  SessionStatus& status;
  Score& score;
  EventRecorder& recorder;
  MemorySearch& memory_search;
  Tracking& tracking;
};

}  // namespace dualtask
