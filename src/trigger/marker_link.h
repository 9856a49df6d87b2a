#pragma once

// The session's markers: an onset observer that turns each onset into its marker code and hands
// it to the marker sender, and at the real run's end gives the run's record of markers.

#include <functional>
#include <memory>
#include <string>

#include "recording/onset_observer.h"
#include "trigger/marker_sender.h"
#include "trigger/trigger_settings.h"

namespace dualtask::trigger {

// Opens the output the settings name; nullptr and the reason when it cannot.
using OutputOpener =
    std::function<std::unique_ptr<TriggerOutput>(const TriggerSettings& settings, std::string* reason)>;

// The marker for an onset (false: the onset has no marker), and its code under `settings`.
bool MarkerFor(const OnsetFacts& facts, Marker* marker);
uint8_t CodeFor(const TriggerSettings& settings, Marker marker, const OnsetFacts& facts);

class MarkerLink final : public OnsetObserver {
 public:
  explicit MarkerLink(OutputOpener opener);
  ~MarkerLink() override;

  OnsetStartProblem PrepareSession() override;
  void GoOnWithout() override;
  void Onset(const OnsetFacts& facts) noexcept override;
  RunMarkers FinishRun() override;

  // The sender while an output is open, for tests and tools; nullptr otherwise.
  MarkerSender* sender() { return sender_.get(); }

 private:
  // Main thread: a device failure, once; a device that did not take a byte, once per run.
  void LogNotices();

  OutputOpener opener_;
  TriggerSettings settings_;
  std::unique_ptr<MarkerSender> sender_;
  bool prepared_ = false;
  // The operator went on without the output; why it could not be opened.
  std::string without_reason_;
  uint32_t run_ = 0;
  bool gone_logged_ = false;
  uint32_t busy_logged_run_ = 0;
};

}  // namespace dualtask::trigger
