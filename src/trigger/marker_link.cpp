#include "trigger/marker_link.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

#include "recording/log.h"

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

uint8_t CodeFor(const TriggerSettings& settings, Marker marker, const OnsetFacts& facts) {
  if (facts.kind == OnsetKind::kProbe && settings.probe_code_is_digit) {
    return static_cast<uint8_t>(std::clamp(facts.digit, 0, 255));
  }
  return settings.codes[static_cast<std::size_t>(marker)];
}

MarkerLink::MarkerLink(OutputOpener opener) : opener_(std::move(opener)) {}

MarkerLink::~MarkerLink() = default;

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
  sender_ = std::make_unique<MarkerSender>(std::move(output));
  without_reason_.clear();
  prepared_ = true;
  AddLogLine("Markers go to " + DescribeOutput(settings_) + ".");
  return {};
}

void MarkerLink::GoOnWithout() {
  prepared_ = true;
  sender_.reset();
  AddLogLine("The session goes on without markers: " + without_reason_ + ".");
}

void MarkerLink::Onset(const OnsetFacts& facts) noexcept {
  if (facts.kind == OnsetKind::kRunStart) ++run_;
  if (sender_ == nullptr) return;
  Marker marker{};
  if (!MarkerFor(facts, &marker)) return;
  const uint8_t code = CodeFor(settings_, marker, facts);
  if (code == 0) return;
  sender_->Send(run_, marker, code, static_cast<double>(facts.seconds), MarkerClock::now());
  if (sender_->GoneError() != 0 || sender_->BusyCount() != 0) LogNotices();
}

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
  const bool drained = sender_->Drain(std::chrono::milliseconds(500));
  LogNotices();
  markers.in_use = true;
  markers.output = DescribeOutput(settings_);
  std::vector<double> delays;
  for (std::size_t i = 0; i < sender_->Reserved(); ++i) {
    SentMarker m;
    if (!sender_->Recorded(i, &m)) {
      continue;
    }
    if (m.run != run_) continue;
    MarkerRow row;
    row.code = m.code;
    row.what = InfoOf(m.marker).name;
    row.sent = m.outcome == WriteOutcome::kWritten;
    row.onset_s = m.onset_s;
    if (row.sent) {
      row.delay_s = Seconds(m.written - m.onset);
      row.written_s = m.onset_s + row.delay_s;
      row.monotonic_s = Seconds(m.written.time_since_epoch());
      delays.push_back(row.delay_s);
    } else {
      ++markers.not_sent;
    }
    markers.rows.push_back(row);
  }
  std::string line = "Markers (" + markers.output + "): " + std::to_string(delays.size()) +
                     " sent, " + std::to_string(markers.not_sent) + " not sent";
  if (!drained) line += ", the last ones still unwritten at the run's end";
  if (!delays.empty()) {
    std::sort(delays.begin(), delays.end());
    line += "; delay after onset median " + Milliseconds(delays[delays.size() / 2]) +
            " ms, largest " + Milliseconds(delays.back()) + " ms";
  }
  AddLogLine(line + ".");
  return markers;
}

}  // namespace dualtask::trigger
