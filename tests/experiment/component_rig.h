#pragma once

// What a part of the session is handed when it is tested alone: a host, the task's view, the
// random draws, a spy on the onsets, and an event recorder on a list of its own.

#include <memory>
#include <string>
#include <vector>

#include "experiment/event_recorder.h"
#include "experiment/headless_host.h"
#include "experiment/task_random.h"
#include "experiment/task_view.h"

namespace dualtask {

class OnsetSpy : public OnsetObserver {
 public:
  OnsetStartProblem PrepareSession() override { return {}; }
  void GoOnWithout() override {}
  void Onset(const OnsetFacts& facts) noexcept override { kinds.push_back(facts); }
  RunMarkers FinishRun() override { return {}; }
  std::vector<OnsetFacts> kinds;
};

struct ComponentRig {
  // The kinds of the events recorded so far, in order.
  std::string Kinds() const {
    std::string kinds;
    for (uint16_t i = 1; i <= list->count; ++i) kinds += list->records[i].kind;
    return kinds;
  }

  HeadlessHost host;
  TaskView view;
  TaskRandom random;
  OnsetSpy onsets;
  std::unique_ptr<EventList> list = std::make_unique<EventList>();
  bool stop = false;
  EventRecorder recorder{*list,
                         stop,
                         {.host = &host,
                          .now = [] { return 45292.0; },
                          .onsets = nullptr,
                          .recorded = [] {},
                          .question_opens = nullptr}};
};

}  // namespace dualtask
