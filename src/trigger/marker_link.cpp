/*
 * Turns the onsets of a run into one-byte marker codes for an output port and reports afterwards
 * how the sends went. PrepareSession reads the settings, opens the output and hands it to a
 * MarkerSender; when opening fails, the caller can try again or settle for GoOnWithout. Onset then
 * chooses marker and code and passes them to the sender under the current run number. That number
 * is how FinishRun, and the feeds made by FeedFromHere, pick one run's rows out of the sender's
 * shared record. With no sender, onsets still count runs but send nothing.
 */
#include "trigger/marker_link.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

#include "core/log.h"

namespace dualtask::trigger {

namespace {

double Seconds(MarkerClock::duration d) {
  return std::chrono::duration<double>(d).count();
}

std::string Milliseconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds * 1000.0);
  return text;
}

}  // namespace

// Returns false, with *marker untouched, for a kind outside the listed ones; Onset then sends
// nothing.
bool MarkerFor(const OnsetFacts& facts, Marker* marker) {
  switch (facts.kind) {
    case OnsetKind::kRunStart:
      *marker = facts.exercise ? Marker::kExerciseStart : Marker::kRunStart;
      return true;
    case OnsetKind::kRunEnd:
      *marker = facts.exercise ? Marker::kExerciseEnd : Marker::kRunEnd;
      return true;
    case OnsetKind::kProbe:
      *marker = facts.in_memory_set ? Marker::kProbeInSet : Marker::kProbeOutOfSet;
      return true;
    case OnsetKind::kAnswer:
      *marker = facts.yes ? Marker::kAnswerYes : Marker::kAnswerNo;
      return true;
    case OnsetKind::kAnswerNotCounted:
      *marker = Marker::kAnswerNotCounted;
      return true;
    case OnsetKind::kBoundaryError:
      *marker = Marker::kBoundaryError;
      return true;
    case OnsetKind::kFeedbackStart:
      *marker = Marker::kFeedbackStart;
      return true;
    case OnsetKind::kFeedbackEnd:
      *marker = Marker::kFeedbackEnd;
      return true;
  }
  return false;
}

// Only a written marker gets times; otherwise they keep MarkerRow's defaults and fault says why.
// The written time is the onset on the run's clock plus the measured delay: onset 12.500 s and
// delay 0.002 s give 12.502 s.
MarkerRow RowOf(const SentMarker& m) {
  MarkerRow row;
  row.code = m.code;
  row.what = InfoOf(m.marker).name;
  row.sent = m.outcome == WriteOutcome::kWritten;
  row.onset_s = m.onset_s;
  if (row.sent) {
    row.delay_s = Seconds(m.written - m.onset);
    row.written_s = m.onset_s + row.delay_s;
    row.monotonic_s = Seconds(m.written.time_since_epoch());
  } else {
    row.fault = m.outcome == WriteOutcome::kGone ? "device failed" : "device busy";
  }
  return row;
}

// Slots that are reserved but not yet recorded are passed over, so a caller that wants the run's
// last markers drains the sender first, as FinishRun does.
std::vector<MarkerRow> RowsOf(const MarkerSender& sender, uint32_t run) {
  std::vector<MarkerRow> rows;
  SentMarker m;
  for (std::size_t i = 0; i < sender.Reserved(); ++i) {
    if (sender.Recorded(i, &m) && m.run == run) rows.push_back(RowOf(m));
  }
  return rows;
}

namespace {

// The real run's markers from the slot the run's first marker takes, as they settle.
class SenderFeed final : public MarkerFeed {
 public:
  SenderFeed(std::shared_ptr<const MarkerSender> sender, std::string output, uint32_t run,
             uint32_t exercise_run)
      : sender_(std::move(sender)),
        output_(std::move(output)),
        run_(run),
        exercise_run_(exercise_run),
        next_(sender_->Reserved()) {}

  std::string Output() const override { return output_; }

  std::vector<MarkerRow> ExerciseRows() const override {
    return exercise_run_ == 0 ? std::vector<MarkerRow>{} : RowsOf(*sender_, exercise_run_);
  }

  void TakeSettled(std::vector<MarkerRow>& rows) override {
    SentMarker m;
    // Stops at the first unsettled slot, which keeps the rows in slot order: with 5 and 7 recorded
    // but 6 pending, this call takes 5 and a later one takes 6 and 7. Slots of other runs are
    // stepped over for good.
    while (next_ < sender_->Reserved() && sender_->Recorded(next_, &m)) {
      if (m.run == run_) rows.push_back(RowOf(m));
      ++next_;
    }
  }

  void Settle(std::chrono::milliseconds limit) override { sender_->Drain(limit); }

 private:
  // Must stay declared before next_: members are initialised in declaration order, and next_
  // starts from sender_->Reserved(). Sharing ownership keeps the sender alive for the feed even
  // after the link drops it.
  std::shared_ptr<const MarkerSender> sender_;
  std::string output_;
  uint32_t run_;
  uint32_t exercise_run_;
  std::size_t next_;  // the journal writer's
};

}  // namespace

uint8_t CodeFor(const TriggerSettings& settings, Marker marker, const OnsetFacts& facts) {
  if (facts.kind == OnsetKind::kProbe && settings.probe_code_is_digit) {
    // Clamped before the cast, so 300 becomes 255 instead of wrapping to 44.
    return static_cast<uint8_t>(std::clamp(facts.digit, 0, 255));
  }
  return settings.codes[static_cast<std::size_t>(marker)];
}

MarkerLink::MarkerLink(OutputOpener opener) : opener_(std::move(opener)) {}

MarkerLink::~MarkerLink() = default;

// An empty problem means the session can start. The flag is true only when the port would not
// open, the one failure that leaves a reason for GoOnWithout to log. A failure leaves prepared_
// unset, so the next call reads the settings again.
OnsetStartProblem MarkerLink::PrepareSession() {
  if (prepared_) return {};
  SettingsReading reading;
  try {
    reading = ReadTriggerSettings();
  } catch (const std::exception& error) {
    return {error.what(), false};
  }
  if (!reading.problem.empty()) return {reading.problem + " The session cannot start.", false};
  settings_ = reading.settings;
  if (settings_.output == OutputKind::kNone) {
    prepared_ = true;
    return {};
  }
  std::string reason;
  std::unique_ptr<TriggerOutput> output = opener_ ? opener_(settings_, &reason) : nullptr;
  if (output == nullptr) {
    if (reason.empty()) reason = "no such output";
    without_reason_ = "the marker port " + settings_.port + " (" + OutputName(settings_.output) +
                      ") could not be opened: " + reason;
    return {"The marker port " + settings_.port + " (" + OutputName(settings_.output) +
                ", TRIGGER/PORT) could not be opened: " + reason + ".",
            true};
  }
  sender_ = std::make_shared<MarkerSender>(std::move(output));
  without_reason_.clear();
  prepared_ = true;
  AddLogLine("Markers go to " + DescribeOutput(settings_) + ".");
  return {};
}

// Marks the session prepared, so later PrepareSession calls return at once. Keeps without_reason_,
// which FinishRun repeats for each run.
void MarkerLink::GoOnWithout() {
  prepared_ = true;
  sender_.reset();
  AddLogLine("The session goes on without markers: " + without_reason_ + ".");
}

void MarkerLink::Onset(const OnsetFacts& facts) noexcept {
  if (facts.kind == OnsetKind::kRunStart) {
    // Counted before the sender is checked, so run numbers advance even without markers.
    ++run_;
    if (facts.exercise) exercise_run_ = run_;
  }
  if (sender_ == nullptr) return;
  Marker marker{};
  if (!MarkerFor(facts, &marker)) return;
  const uint8_t code = CodeFor(settings_, marker, facts);
  // Code 0 means that this marker is not sent.
  if (code == 0) return;
  // A stamped answer's marker is late by the answer's hand-over as well: the delay counts from
  // the stamp.
  const MarkerClock::time_point onset =
      facts.monotonic_ns != 0
          ? MarkerClock::time_point(std::chrono::duration_cast<MarkerClock::duration>(
                std::chrono::nanoseconds(facts.monotonic_ns)))
          : MarkerClock::now();
  sender_->Send(run_, marker, code, static_cast<double>(facts.seconds), onset);
  if (sender_->GoneError() != 0 || sender_->BusyCount() != 0) LogNotices();
}

// Reports a failed port once per link and a busy one at most once per run. Once the port has
// failed, the busy notice is dropped. Flags are set before logging, so a line that throws is not
// tried again at the next onset.
void MarkerLink::LogNotices() {
  try {
    if (!gone_logged_ && sender_->GoneError() != 0) {
      gone_logged_ = true;
      AddLogLine("The marker port " + settings_.port + " failed during the run (" +
                 std::strerror(sender_->GoneError()) +
                 "): the run goes on, and its later markers are not sent.");
    }
    if (busy_logged_run_ != run_ && sender_->BusyCount() != 0 && sender_->GoneError() == 0) {
      busy_logged_run_ = run_;
      AddLogLine("The marker port " + settings_.port + " did not take a marker at once (" +
                 std::strerror(sender_->BusyError()) +
                 "): such markers are not sent, and the run's end counts them.");
    }
  } catch (...) {
    // A log line that cannot be made must not end the timing handler that found the failure.
  }
}

RunMarkers MarkerLink::FinishRun() {
  RunMarkers markers;
  if (sender_ == nullptr) {
    if (!without_reason_.empty()) AddLogLine("Markers: none sent; " + without_reason_ + ".");
    return markers;
  }
  // Waits at most 500 ms. Markers still unrecorded then have no row and enter neither count, which
  // is why the log line mentions them separately.
  const bool drained = sender_->Drain(std::chrono::milliseconds(500));
  LogNotices();
  markers.in_use = true;
  markers.output = DescribeOutput(settings_);
  markers.rows = RowsOf(*sender_, run_);
  // When the run being finished is the exercise itself, its rows are already in markers.rows.
  if (exercise_run_ != 0 && exercise_run_ != run_) {
    markers.exercise_rows = RowsOf(*sender_, exercise_run_);
  }
  std::vector<double> delays;
  for (const MarkerRow& row : markers.rows) {
    if (row.sent) {
      delays.push_back(row.delay_s);
    } else {
      ++markers.not_sent;
    }
  }
  std::string line = "Markers (" + markers.output + "): " + std::to_string(delays.size()) +
                     " sent, " + std::to_string(markers.not_sent) + " not sent";
  if (!drained) line += ", the last ones still unwritten at the run's end";
  if (!delays.empty()) {
    std::sort(delays.begin(), delays.end());
    // With an even count this takes the upper middle value: delays of 1, 2, 3 and 4 ms give 3 ms.
    line += "; delay after onset median " + Milliseconds(delays[delays.size() / 2]) +
            " ms, largest " + Milliseconds(delays.back()) + " ms";
  }
  AddLogLine(line + ".");
  return markers;
}

std::shared_ptr<MarkerFeed> MarkerLink::FeedFromHere() {
  if (sender_ == nullptr) return nullptr;
  // The exercise's last markers are out before its record is read.
  sender_->Drain(std::chrono::milliseconds(100));
  // Call this before the next run's kRunStart onset: that onset raises run_ to the number given
  // here, and its marker takes a slot at or after the feed's starting point. After exercise run 1,
  // the feed follows run 2.
  return std::make_shared<SenderFeed>(sender_, DescribeOutput(settings_), run_ + 1, exercise_run_);
}

}  // namespace dualtask::trigger
