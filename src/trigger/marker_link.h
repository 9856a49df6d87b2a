#pragma once

// The session's markers: an onset observer that turns each onset into its marker code and hands
// it to the marker sender, and at the real run's end gives the run's record of markers.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "recording/onset_observer.h"
#include "trigger/marker_sender.h"
#include "trigger/trigger_settings.h"

namespace dualtask::trigger {

// Opens the output the settings name; nullptr and the reason when it cannot.
using OutputOpener = std::function<std::unique_ptr<TriggerOutput>(const TriggerSettings& settings,
                                                                  std::string* reason)>;

// The marker for an onset (false: the onset has no marker), and its code under `settings`.
bool MarkerFor(const OnsetFacts& facts, Marker* marker);
uint8_t CodeFor(const TriggerSettings& settings, Marker marker, const OnsetFacts& facts);
// A marker of the record as the run's exports give it.
MarkerRow RowOf(const SentMarker& marker);
// The markers of run `run` in the record, in the order they were due.
std::vector<MarkerRow> RowsOf(const MarkerSender& sender, uint32_t run);

class MarkerLink final : public OnsetObserver {
 public:
  explicit MarkerLink(OutputOpener opener);
  ~MarkerLink() override;

  OnsetStartProblem PrepareSession() override;
  void GoOnWithout() override;
  void Onset(const OnsetFacts& facts) noexcept override;
  RunMarkers FinishRun() override;
  std::shared_ptr<MarkerFeed> FeedFromHere() override;

  // The sender while an output is open, for tests and tools; nullptr otherwise.
  MarkerSender* sender() { return sender_.get(); }

 private:
  // Main thread: a device failure, once; a device that did not take a byte, once per run.
  void LogNotices();

  OutputOpener opener_;
  TriggerSettings settings_;
  // Shared with the journal's feed, which may outlive the session on the way out.
  std::shared_ptr<MarkerSender> sender_;
  bool prepared_ = false;
  // The operator went on without the output; why it could not be opened.
  std::string without_reason_;
  uint32_t run_ = 0;
  uint32_t exercise_run_ = 0;  // the session's exercise run; 0: none yet
  bool gone_logged_ = false;
  uint32_t busy_logged_run_ = 0;
};

}  // namespace dualtask::trigger
