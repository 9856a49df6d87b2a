/*
 * Reduces a run's events to the numbers of a one-page report in a single pass. BuildSessionReport
 * copies the header in first, because the walk's constructor reads the refresh rate from it, then
 * feeds the events in recorded order and calls Finish once. Events change small pieces of state
 * (the open probe, the open second, the last movement) that later events close, so their order
 * matters. Finish derives what needs the whole run. Apart from the walk, TimingFactsFromLog counts
 * timing errors in log text, and HeaderFields turns the header into labelled text.
 */
#include "report/session_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "recording/number_format.h"
#include "timing/phase_lengths.h"

namespace dualtask::report {

const char* AnswerClassLabel(int answer_class) {
  switch (answer_class) {
    case kMiss2:
      return "MISS2";
    case kHit:
      return "HIT";
    case kCorrectRejection:
      return "CR";
    case kFalseAlarm:
      return "FA";
    case kMiss1:
      return "MISS1";
    default:
      return "unclassified";
  }
}

namespace {

// Keeps array indexing in bounds: 0 to 4 pass unchanged, while -1 or 7 lands in slot 5.
int ClassSlot(int32_t answer_class) {
  return answer_class >= 0 && answer_class < kUnclassified ? answer_class : kUnclassified;
}

bool InMemorySet(const std::array<int32_t, 4>& set, int32_t digit) {
  return std::find(set.begin(), set.end(), digit) != set.end();
}

// Walks the events once, in order, keeping what each part of the page needs.
class ReportWalk {
 public:
  explicit ReportWalk(SessionReport& report) : r_(report) {
    const uint32_t rate = r_.header.refresh_rate;
    // One update takes two refreshes: at 60 Hz that is 30 updates a second, 2/60 s or 33.3 ms
    // apart. A zero rate leaves the nominal values at 0, which Finish and TakeSecond check for.
    updates_per_second_ = static_cast<int32_t>(rate >> 1);
    if (rate > 0) {
      r_.nominal_update_interval = 2.0 / rate;
      const timing::PhaseLengths phases = timing::PhaseLengthsFor(rate);
      r_.answer_deadline_ms = 1000.0 * (phases.probe + phases.answer) / rate;
    }
  }

  void Take(const EventRecord& e) {
    const double t = static_cast<double>(e.time);
    // Kept for every kind of event, so a run without its end event is measured up to its last one.
    last_time_ = t;
    switch (e.kind) {
      case 'S':
        start_ = t;
        // The run's start also opens the first second, giving the first 'U' event something to
        // measure from.
        previous_second_end_ = t;
        break;
      case 'F':
        end_ = t;
        break;
      case '2':
        // An event without a positive digit opens no trial and leaves an earlier onset standing.
        if (e.probe.digit > 0) {
          onset_ = t;
          probe_ = e.probe.digit;
          has_onset_ = true;
        }
        break;
      case 'R':
        TakeResult(e, t);
        break;
      case 'M':
        TakeMovement(e, t);
        break;
      case 'E':
        TakeBoundaryError(e, t);
        break;
      case 'U':
        TakeSecond(e, t);
        break;
      default:
        break;
    }
  }

  // Call once, after the last event: it moves the collected intervals out of the walk. Recorded
  // movements give single intervals; without them the means per second stand in.
  void Finish() {
    r_.header.duration_seconds =
        end_ ? *end_ - start_.value_or(0) : last_time_ - start_.value_or(0);
    r_.movements_recorded = !r_.offsets.empty();
    if (r_.movements_recorded) {
      r_.update_intervals = std::move(step_intervals_);
    } else {
      r_.update_intervals = std::move(second_means_);
      r_.intervals_are_means = true;
    }
    // Half a refresh of tolerance: at 60 Hz the limit is 33.3 + 8.3 = 41.7 ms. Means are not held
    // against it, since averaging hides a single late update.
    const double late_limit =
        r_.header.refresh_rate > 0 ? r_.nominal_update_interval + 0.5 / r_.header.refresh_rate : 0;
    for (const UpdateInterval& u : r_.update_intervals) {
      if (!r_.largest_interval || u.interval > *r_.largest_interval)
        r_.largest_interval = u.interval;
      if (!r_.intervals_are_means && late_limit > 0 && u.interval > late_limit) ++r_.late_intervals;
    }

    // Started minutes count whole, so 61 s gives 2 entries; a run of no length still gets one.
    const auto minutes =
        static_cast<std::size_t>(std::ceil(std::max(r_.header.duration_seconds, 0.0) / 60.0));
    r_.errors_per_minute.assign(std::max<std::size_t>(minutes, 1), 0);
    for (const BoundaryError& error : r_.errors) {
      const auto minute =
          static_cast<std::size_t>(std::max(error.time - start_.value_or(0), 0.0) / 60.0);
      // An error exactly at the end of a 60 s run falls in minute 1, one past the single entry
      // made above, so the list grows.
      if (minute >= r_.errors_per_minute.size()) r_.errors_per_minute.resize(minute + 1, 0);
      ++r_.errors_per_minute[minute];
    }

    for (int c = 0; c < kAnswerClassCount; ++c) {
      if (reaction_counts_[c] > 0) {
        r_.classes[c].mean_reaction_ms = reaction_sums_[c] / reaction_counts_[c];
      }
    }
    if (targets_ > 0) r_.hit_rate = static_cast<double>(r_.classes[kHit].count) / targets_;
  }

 private:
  // Closes the open trial. The raw answer class stays in the trial mark, while the totals use its
  // slot.
  void TakeResult(const EventRecord& e, double t) {
    TrialMark trial;
    trial.number = e.result.trial_number;
    trial.answer_class = e.result.answer_class;
    trial.result_time = t;
    if (has_onset_) {
      trial.onset = onset_;
      trial.probe = probe_;
      // Whole milliseconds, rounded down, as the memory search table writes them.
      if (trial.answer_class != kMiss2) trial.reaction_ms = std::floor((t - onset_) * 1000.0);
    }
    // An onset serves one result only; a following result without its own gets no probe and no
    // reaction time.
    has_onset_ = false;
    const int slot = ClassSlot(trial.answer_class);
    ++r_.classes[slot].count;
    if (trial.reaction_ms) {
      reaction_sums_[slot] += *trial.reaction_ms;
      ++reaction_counts_[slot];
    }
    // Misses count as targets too, so they lower the hit rate. A result without an onset has probe
    // 0 and is left out.
    if (trial.probe > 0 && InMemorySet(r_.header.memory_set, trial.probe)) ++targets_;
    r_.trials.push_back(trial);
  }

  void TakeMovement(const EventRecord& e, double t) {
    const int32_t offset = e.movement.cursor_offset;
    r_.offsets.push_back({t, offset});
    if (error_awaits_side_) {
      // The error's step records its movement right after the error, with the cursor stopped at
      // the boundary it reached.
      if (std::abs(offset) >= r_.header.maximum_deviation) {
        r_.errors.back().side = offset > 0 ? 1 : -1;
      }
      // Cleared even when the side was not settled, so a later movement cannot be taken for this
      // error's.
      error_awaits_side_ = false;
    }
    // The update after an error restarts the cursor and records no movement, so the interval
    // from the error's step to the next recorded step spans two updates: it is left out.
    if (previous_movement_ && restart_gap_ != 2) {
      step_intervals_.push_back({t, t - *previous_movement_});
    }
    // An error sets 1. Its own movement still records an interval and moves this to 2; the next
    // movement skips its interval and returns it to 0.
    restart_gap_ = restart_gap_ == 1 ? 2 : 0;
    previous_movement_ = t;
  }

  void TakeBoundaryError(const EventRecord& e, double t) {
    // The side stays 0 until the movement that follows fills it in.
    r_.errors.push_back({t, 0});
    error_awaits_side_ = true;
    restart_gap_ = 1;
    // The sums carried by the error belong to the second still open, and the next 'U' event adds
    // its own to them.
    AddToSecond(e);
    ++second_errors_;
  }

  void TakeSecond(const EventRecord& e, double t) {
    AddToSecond(e);
    // Guards the divisions; a second without samples gets no entry but still yields an interval
    // mean. For 30 samples with sums 300 and 3600 the mean deviation is 10 and the root mean
    // square about 10.95.
    if (second_samples_ > 0) {
      r_.seconds.push_back({t, second_abs_ / second_samples_,
                            std::sqrt(second_squares_ / second_samples_), second_errors_,
                            second_samples_});
    }
    if (updates_per_second_ > 0 && previous_second_end_) {
      // At 60 Hz a second that took 1.02 s gives 1.02 / 30 = 34 ms.
      second_means_.push_back({t, (t - *previous_second_end_) / updates_per_second_});
    }
    previous_second_end_ = t;
    second_samples_ = 0;
    second_errors_ = 0;
    second_abs_ = 0;
    second_squares_ = 0;
  }

  void AddToSecond(const EventRecord& e) {
    second_samples_ += e.tracking.samples;
    second_abs_ += static_cast<double>(e.tracking.abs_sum);
    second_squares_ += static_cast<double>(e.tracking.square_sum);
  }

  // Held by reference and filled in place, so the report must outlive the walk.
  SessionReport& r_;
  int32_t updates_per_second_ = 0;
  std::optional<double> start_;
  std::optional<double> end_;
  double last_time_ = 0;

  double onset_ = 0;
  int32_t probe_ = 0;
  bool has_onset_ = false;
  std::array<double, kAnswerClassCount> reaction_sums_{};
  std::array<int32_t, kAnswerClassCount> reaction_counts_{};
  int32_t targets_ = 0;

  bool error_awaits_side_ = false;
  int restart_gap_ = 0;  // 1: an error came since the last movement; 2: the next pair spans it
  std::optional<double> previous_movement_;
  std::vector<UpdateInterval> step_intervals_;

  std::optional<double> previous_second_end_;
  std::vector<UpdateInterval> second_means_;
  int32_t second_samples_ = 0;
  int32_t second_errors_ = 0;
  double second_abs_ = 0;
  double second_squares_ = 0;
};

}  // namespace

SessionReport BuildSessionReport(const ReportInputs& inputs,
                                 const std::vector<EventRecord>& events) {
  SessionReport report;
  report.header = inputs.header;
  ReportWalk walk(report);
  for (const EventRecord& e : events) walk.Take(e);
  walk.Finish();
  return report;
}

SessionReport BuildSessionReport(const ReportInputs& inputs, const EventList& events) {
  SessionReport report;
  report.header = inputs.header;
  ReportWalk walk(report);
  // Slot 0 of the list is not read; the vector overload starts at index 0.
  for (uint32_t k = 1; k <= events.count; ++k) walk.Take(events.records[k]);
  walk.Finish();
  return report;
}

TimingFacts TimingFactsFromLog(const std::string& log_text) {
  TimingFacts facts;
  int64_t missed = 0;
  int64_t late = 0;
  std::size_t start = 0;
  while (start < log_text.size()) {
    std::size_t end = log_text.find('\n', start);
    // The last line may lack its newline.
    if (end == std::string::npos) end = log_text.size();
    const std::string_view line = std::string_view(log_text).substr(start, end - start);
    if (line.starts_with("ERROR: Erroneous video event count ")) ++missed;
    if (line.starts_with("ERROR: Periods left negative!")) ++late;
    if (line.starts_with("Timing: ")) {
      // "..., 12 caught up (largest lateness 31.2 ms), ..."
      const std::size_t at = line.find(" caught up (largest lateness ");
      // Searches backwards from the phrase for the comma before the count, so the text handed to
      // sscanf starts at "12 caught up". That example yields 12 and 0.0312 s.
      const std::size_t count_at = at == std::string_view::npos ? at : line.rfind(", ", at);
      if (count_at != std::string_view::npos) {
        long long count = 0;
        double ms = 0;
        // sscanf needs a terminated string, which a view into the log is not.
        const std::string tail(line.substr(count_at + 2));
        // Both numbers must parse before either is stored; a later matching line replaces an
        // earlier one.
        if (std::sscanf(tail.c_str(), "%lld caught up (largest lateness %lf ms)", &count, &ms) ==
            2) {
          facts.caught_up = count;
          facts.largest_lateness = ms / 1000;
        }
      }
    }
    start = end + 1;
  }
  // Set even when 0, whereas the caught-up values stay empty without a matching line.
  facts.missed_refreshes = missed;
  facts.late_updates = late;
  facts.source = "operator log";
  return facts;
}

}  // namespace dualtask::report

namespace dualtask::report {

namespace {

std::string Fixed(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

}  // namespace

std::vector<HeaderField> HeaderFields(const SessionReport& report) {
  const ReportHeader& h = report.header;
  std::string display = h.display_back_end.empty() ? "not known" : h.display_back_end;
  // An unknown lock state adds nothing, which keeps it apart from "not locked".
  if (h.display_locked) display += *h.display_locked ? ", locked" : ", not locked";
  std::string set;
  for (std::size_t i = 0; i < h.memory_set.size(); ++i) {
    if (i > 0) set += ",";
    set += std::to_string(h.memory_set[i]);
  }
  return {
      {"Participant", h.participant.empty() ? "-" : h.participant},
      {"Session", h.session.empty() ? "-" : h.session},
      {"Date and time", h.date_time.empty() ? "-" : h.date_time},
      {"Run number", std::to_string(h.run_number)},
      {"Duration",
       Fixed(h.duration_seconds, 1) + " s (set " + std::to_string(h.nominal_duration) + " s)"},
      {"Lambda", FormatGeneral(h.lambda)},
      {"Gain", FormatGeneral(h.gain)},
      {"Refresh rate", std::to_string(h.refresh_rate) + " Hz"},
      {"Display", display},
      {"Memory set", set},
      {"Score", std::to_string(h.score)},
      {"Nominal score", std::to_string(h.nominal_score)},
  };
}

}  // namespace dualtask::report
