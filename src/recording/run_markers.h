#pragma once

// The markers a run sent (or could not send), as the journal, the result files and the exports
// record them. The trigger layer fills them; the recording below it only keeps them.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace dualtask {

// One marker of a run as it went out (or did not).
struct MarkerRow {
  uint8_t code = 0;
  std::string what;  // the marker's name, e.g. "probe_in_set"
  bool sent = false;
  std::string fault;       // why it was not sent, e.g. "device busy"; empty when sent
  double onset_s = 0;      // run time of the onset it marks
  double written_s = 0;    // run time the write returned (0 when not sent)
  double monotonic_s = 0;  // the system's monotonic clock when the write returned
  double delay_s = 0;      // from the onset to the write's return
};

// The markers of the real run, for its exports.
struct RunMarkers {
  bool in_use = false;  // a marker output was open for the run
  std::string output;   // e.g. "serial /dev/ttyUSB1"
  std::vector<MarkerRow> rows;
  uint32_t not_sent = 0;  // markers due that did not go out (a failed or busy port)
  // The session's exercise run before it went to the same output, in the exercise's own run time.
  std::vector<MarkerRow> exercise_rows;
};

// The real run's markers as they settle (written, or given up), for its journal while the run
// goes on. Read on the journal writer's thread.
class MarkerFeed {
 public:
  virtual ~MarkerFeed() = default;
  // Where the markers go (RunMarkers::output).
  virtual std::string Output() const = 0;
  // The exercise run's markers (RunMarkers::exercise_rows).
  virtual std::vector<MarkerRow> ExerciseRows() const = 0;
  // Appends the run's markers that settled since the last call, in the order they were due; the
  // first one still on its way and all after it wait for a later call.
  virtual void TakeSettled(std::vector<MarkerRow>& rows) = 0;
  // Main thread, at the run's end: waits up to `limit` until every marker due has settled.
  virtual void Settle(std::chrono::milliseconds limit) = 0;
};

}  // namespace dualtask
