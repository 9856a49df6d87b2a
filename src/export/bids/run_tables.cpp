/*
 * Turns a run's event records into table rows in one forward pass per table, so the records must
 * be in time order. Trial rows pair each result with the probe and key that came before it; second
 * rows add up tracking segments until the second closes; trace rows copy movements one to one.
 * Events are counted from 1: slot 0 of the record array is skipped.
 */
#include "export/bids/run_tables.h"

#include <algorithm>
#include <cmath>

namespace dualtask::bids {

const char* AnswerClassLabel(int32_t answer_class) {
  switch (answer_class) {
    case 0:
      return "MISS2";
    case 1:
      return "HIT";
    case 2:
      return "CR";
    case 3:
      return "FA";
    case 4:
      return "MISS1";
    default:
      return "unclassified";
  }
}

std::vector<TrialRow> CollectTrialRows(const EventList& events,
                                       const std::array<int32_t, 4>& memory_set,
                                       const PresentedOnsets* presented) {
  std::vector<TrialRow> rows;
  bool have_onset = false;
  Extended onset = 0;
  int32_t probe = 0;
  std::optional<int64_t> late;
  std::size_t probes = 0;
  std::optional<char> valid_key;
  // The probe is hidden before or after its result: whichever comes second completes the row.
  Extended refresh_onset = 0;
  std::optional<double> shown_for;
  std::optional<std::size_t> row_of_probe;
  for (uint32_t k = 1; k <= events.count; ++k) {
    const EventRecord& e = events.records[k];
    if (e.kind == '2' && e.probe.digit <= 0) {
      // Only the first hiding after an onset counts. With a probe at 10.0 s hidden at 11.5 s, a
      // result at 12.0 s finds 1.5 ready; a result at 11.0 s has already stored its row, which is
      // filled in here.
      if (have_onset && !shown_for) {
        shown_for = static_cast<double>(e.time - refresh_onset);
        if (row_of_probe) rows[*row_of_probe].duration = shown_for;
      }
    } else if (e.kind == '2') {
      // Kept apart from `onset`, which a presented time may replace below: the duration is the
      // difference of two event times.
      refresh_onset = e.time;
      shown_for.reset();
      row_of_probe.reset();
      have_onset = true;
      onset = e.time;
      probe = e.probe.digit;
      if (presented != nullptr && probes < presented->probes.size()) {
        const PresentedProbe& shown = presented->probes[probes];
        onset = shown.onset_s;
        late = shown.refreshes_late;
      }
      ++probes;
      // A key pressed before this probe must not answer it.
      valid_key.reset();
    } else if (e.kind == 'K' && e.key.valid) {
      valid_key = e.key.character;
    } else if (e.kind == 'R') {
      TrialRow row;
      row.trial = e.result.trial_number;
      row.onset = have_onset ? static_cast<double>(onset) : std::nan("");
      row.duration = shown_for;
      // Taken before the push, so it is the index the new row will get; an index stays good when
      // the vector grows.
      if (have_onset) row_of_probe = rows.size();
      row.refreshes_late = late;
      row.probe = probe;
      row.in_memory_set =
          std::find(memory_set.begin(), memory_set.end(), probe) != memory_set.end();
      row.answer_class = e.result.answer_class;
      // Class 0 leaves key, response and time empty even if a valid key was seen. Otherwise the
      // time runs to the result record: onset 10.25 and result 11.0 give 0.75 s.
      if (e.result.answer_class != 0 && valid_key.has_value()) {
        row.key = valid_key;
        row.response_yes = *valid_key == '>' || *valid_key == '.';
        if (have_onset) row.response_time = static_cast<double>(e.time - onset);
      }
      row.nominal_score = e.result.nominal_score_so_far;
      row.score = e.result.score;
      row.tracking_errors = e.result.tracking_errors;
      rows.push_back(row);
      valid_key.reset();
    }
  }
  return rows;
}

std::vector<SecondRow> CollectSecondRows(const EventList& events) {
  return CollectSecondRows(std::span<const EventRecord>(events.records.data() + 1, events.count));
}

std::vector<SecondRow> CollectSecondRows(std::span<const EventRecord> records) {
  std::vector<SecondRow> rows;
  int32_t errors = 0;
  uint32_t samples = 0;
  double abs_sum = 0;
  double square_sum = 0;
  for (const EventRecord& e : records) {
    if (e.kind != 'E' && e.kind != 'U') continue;
    // Sums are pooled, not means, so segments weigh by their samples. An 'E' with 30 samples and
    // sum 300, then a 'U' with 20 and 100, give 400 / 50 = 8 and one error. Segments after the
    // last 'U' yield no row.
    samples += e.tracking.samples;
    abs_sum += static_cast<double>(e.tracking.abs_sum);
    square_sum += static_cast<double>(e.tracking.square_sum);
    if (e.kind == 'E') {
      ++errors;
      continue;
    }
    SecondRow row;
    row.time = static_cast<double>(e.time);
    row.second = e.tracking.seconds_elapsed;
    row.errors = errors;
    row.samples = samples;
    if (samples > 0) {
      row.aae = abs_sum / samples;
      row.rms = std::sqrt(square_sum / samples);
    }
    rows.push_back(row);
    errors = 0;
    samples = 0;
    abs_sum = 0;
    square_sum = 0;
  }
  return rows;
}

std::vector<TraceRow> CollectTraceRows(const EventList& events) {
  std::vector<TraceRow> rows;
  for (uint32_t k = 1; k <= events.count; ++k) {
    const EventRecord& e = events.records[k];
    if (e.kind != 'M') continue;
    // Filled by position: TraceRow's two offsets share a type, so reordering its fields would swap
    // them silently.
    rows.push_back(
        {static_cast<double>(e.time), e.movement.cursor_offset, e.movement.input_offset});
  }
  return rows;
}

}  // namespace dualtask::bids
