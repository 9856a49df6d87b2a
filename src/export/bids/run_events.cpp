#include "export/bids/run_events.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "export/bids/marker_events.h"
#include "export/bids/sidecar_column.h"
#include "export/bids/text_cells.h"
#include "recording/answer_classes.h"
#include "timing/phase_lengths.h"
#include "trigger/marker_table.h"

namespace dualtask::bids {
namespace {

struct Row {
  double onset = 0;
  double duration = 0;
  std::string value;
  std::string trial_type;
  std::optional<int32_t> trial;
  const MarkerRow* marker = nullptr;
};

Row MakeRow(double onset, std::string trial_type, std::string value, double duration = 0) {
  Row row;
  row.onset = onset;
  row.duration = duration;
  row.value = std::move(value);
  row.trial_type = std::move(trial_type);
  return row;
}

double Seconds(int32_t refreshes, uint32_t refresh_rate) {
  return refresh_rate == 0 ? 0.0 : static_cast<double>(refreshes) / refresh_rate;
}

// The task's rows from the event list. The feedback word is not an event of the list: it appears
// when the answer window closes, a fixed number of refreshes after the probe was hidden, and
// stays for the feedback phase's refreshes.
std::vector<Row> TaskRows(const RunEventSources& s) {
  std::vector<Row> rows;
  if (s.events == nullptr) return rows;
  const timing::PhaseLengths phases = timing::PhaseLengthsFor(s.refresh_rate);
  const double answer_window = Seconds(phases.answer, s.refresh_rate);
  std::optional<std::size_t> probe_row;  // the latest probe's row
  double refresh_onset = 0;              // its refresh's time
  bool resulted = false;                 // its trial has its result
  bool was_hidden = false;               // it was hidden ...
  double hidden = 0;                     // ... at this time
  // An answer during the probe hides it and opens the answer window: the feedback of a result
  // that came before the probe was hidden waits for that.
  std::optional<Row> feedback_waits;
  std::size_t probes = 0;
  for (uint32_t k = 1; k <= s.events->count; ++k) {
    const EventRecord& e = s.events->records[k];
    const double time = static_cast<double>(e.time);
    if (e.kind == '2' && e.probe.digit > 0) {
      Row row = MakeRow(time, "probe", std::to_string(e.probe.digit));
      if (s.presented != nullptr && probes < s.presented->probes.size()) {
        row.onset = s.presented->probes[probes].onset_s;
      }
      ++probes;
      probe_row = rows.size();
      refresh_onset = time;
      resulted = false;
      was_hidden = false;
      feedback_waits.reset();
      rows.push_back(row);
    } else if (e.kind == '2') {
      if (probe_row && !was_hidden) {
        was_hidden = true;
        hidden = time;
        rows[*probe_row].duration = std::max(0.0, time - refresh_onset);
        if (feedback_waits) {
          feedback_waits->onset = hidden + answer_window;
          rows.push_back(*feedback_waits);
          feedback_waits.reset();
        }
      }
    } else if (e.kind == 'K') {
      Row row = MakeRow(time, "response", KeyText(e.key.character));
      if (probe_row && !resulted) row.trial = -1;  // the trial's number comes with its result
      rows.push_back(row);
    } else if (e.kind == 'E') {
      rows.push_back(MakeRow(time, "boundary", std::string(kMissing)));
    } else if (e.kind == 'R') {
      const int32_t trial = e.result.trial_number;
      if (probe_row) rows[*probe_row].trial = trial;
      for (Row& row : rows) {
        if (row.trial == -1) row.trial = trial;
      }
      resulted = true;
      const int32_t c = e.result.answer_class;
      if (c == kMiss2 || c == kFalseAlarm || c == kMiss1) {
        Row row = MakeRow(time, "feedback", c == kMiss2 ? "SNELLER" : "FOUT",
                          Seconds(phases.feedback, s.refresh_rate));
        row.trial = trial;
        // A missed trial's result is the answer window's close itself.
        if (c == kMiss2) {
          rows.push_back(row);
        } else if (was_hidden) {
          row.onset = hidden + answer_window;
          rows.push_back(row);
        } else {
          feedback_waits = row;
        }
      }
    }
  }
  for (Row& row : rows) {
    if (row.trial == -1) row.trial.reset();  // the run ended before the trial's result
  }
  return rows;
}

}  // namespace

std::string RunEventTable(const RunEventSources& s) {
  const bool with_markers = s.markers != nullptr && s.markers->in_use;
  std::vector<Row> task = TaskRows(s);
  std::stable_sort(task.begin(), task.end(),
                   [](const Row& a, const Row& b) { return a.onset < b.onset; });
  // The markers keep the order they were due in (an answer's marker counts from its press, which
  // may precede the refresh before it); each goes before the task's rows at or after its onset.
  std::vector<Row> rows;
  std::size_t next_task = 0;
  if (with_markers) {
    for (const MarkerRow& m : s.markers->rows) {
      while (next_task < task.size() && task[next_task].onset < m.onset_s) {
        rows.push_back(task[next_task++]);
      }
      Row row = MakeRow(m.onset_s, m.what, std::to_string(m.code));
      row.marker = &m;
      rows.push_back(row);
    }
  }
  rows.insert(rows.end(), task.begin() + static_cast<std::ptrdiff_t>(next_task), task.end());

  std::string text = "onset\tduration\tvalue\ttrial_type";
  text += with_markers ? "\tsent\twrite_time\twrite_clock\tdelay\ttrial\n" : "\ttrial\n";
  for (const Row& r : rows) {
    text += FixedText(r.onset, kTimeDecimals);
    // A marker's row reads as in the exercise's table of markers alone.
    text += '\t' + (r.marker != nullptr ? std::string("0") : FixedText(r.duration, kTimeDecimals));
    text += '\t' + r.value;
    text += '\t' + r.trial_type;
    if (with_markers) {
      if (r.marker == nullptr) {
        text += "\tn/a\tn/a\tn/a\tn/a";
      } else if (r.marker->sent) {
        text += "\t1\t" + FixedText(r.marker->written_s, kTimeDecimals);
        text += '\t' + FixedText(r.marker->monotonic_s, 9);
        text += '\t' + FixedText(r.marker->delay_s, kTimeDecimals);
      } else {
        text += "\t0\tn/a\tn/a\tn/a";
      }
    }
    text += '\t' + (r.trial ? std::to_string(*r.trial) : std::string(kMissing));
    text += '\n';
  }
  return text;
}

JsonValue RunEventSidecar(const RunEventSources& s) {
  const bool with_markers = s.markers != nullptr && s.markers->in_use;
  JsonValue d = JsonValue::MakeObject();
  d.Add("onset", Column("Onset",
                        "From the start of the run: when the probe appeared (its presented "
                        "frame's completion when the run's frames were presented), the answer's "
                        "input was stamped, the feedback word appeared (the answer window's close, "
                        "counted in refreshes from the probe's hiding), the cursor reached a "
                        "boundary, or the marker's onset happened.",
                        "s"));
  d.Add("duration", Column("Duration",
                           "How long a probe or a feedback word was shown; 0 for an instant (an "
                           "answer, a boundary error, a marker).",
                           "s"));
  std::string value =
      "probe: the digit shown; response: the response code that came ('>' yes, '<' no, or a "
      "typed character, code-<byte> when not printable), counted or not; feedback: the word "
      "shown (FOUT or SNELLER); boundary: n/a";
  if (with_markers) {
    value += "; a marker: the byte written to the marker output (" + s.markers->output + ")";
  }
  d.Add("value", Column("Value", value + "."));
  JsonValue type = Column("Event type", "What happened.");
  JsonValue levels = JsonValue::MakeObject();
  levels.Add("probe", "a probe digit appeared");
  levels.Add("response", "a response came in");
  levels.Add("feedback", "a feedback word appeared (FOUT: wrong, SNELLER: too late)");
  levels.Add("boundary", "the cursor reached a boundary of the tracking task");
  if (with_markers) {
    std::set<std::string> names;
    for (const MarkerRow& row : s.markers->rows) names.insert(row.what);
    for (const trigger::MarkerInfo& info : trigger::MarkerTable()) {
      if (names.count(info.name) > 0)
        levels.Add(info.name, std::string("a marker: ") + info.description);
    }
  }
  type.Add("Levels", levels);
  d.Add("trial_type", type);
  if (with_markers) AddMarkerWriteColumns(d, s.markers->rows, false);
  d.Add("trial", Column("Trial",
                        "The memory search trial the row belongs to (the trial table's "
                        "trial); n/a for a boundary error, a marker or a response "
                        "before any probe."));
  return d;
}

}  // namespace dualtask::bids
