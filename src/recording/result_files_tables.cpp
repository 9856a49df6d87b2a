#include <algorithm>
#include <cmath>
#include <string_view>

#include "recording/answer_classes.h"
#include "recording/number_format.h"
#include "recording/result_files.h"

namespace dualtask {
namespace {

// The nominal length of one memory search trial, in seconds: probe, answer window, feedback and
// pause. The memory search table reports each onset-to-onset interval as a deviation from it.
constexpr Extended kNominalTrialSeconds = 2.3L;

using digits::WriteLiteral;

// The labels match those in brackets in WriteResultsReport. A class without a label is printed as
// its number, so it can still be told apart in the file.
char* WriteClassLabel(char* out, int32_t answer_class) {
  switch (answer_class) {
    case kMiss2:
      return WriteLiteral(out, "MISS2");
    case kHit:
      return WriteLiteral(out, "HIT");
    case kCorrectRejection:
      return WriteLiteral(out, "CR");
    case kFalseAlarm:
      return WriteLiteral(out, "FA");
    case kMiss1:
      return WriteLiteral(out, "MISS1");
    default:
      return WriteInteger(out, answer_class);
  }
}

// Neither begins nor ends with a tab: the caller writes the one before, and the line can close
// right after the last field.
char* WriteTrackingFields(char* t, const TrackingPayload& p) {
  t = WriteInteger(t, p.seconds_elapsed);
  *t++ = '\t';
  t = WriteInteger(t, p.tracking_errors);
  *t++ = '\t';
  t = WriteInteger(t, p.memory_errors);
  *t++ = '\t';
  t = WriteInteger(t, p.trials_done);
  *t++ = '\t';
  t = WriteClock(t, p.wall_clock);
  *t++ = '\t';
  t = WriteInteger(t, p.samples);
  *t++ = '\t';
  t = WriteGeneral(t, p.sum);
  *t++ = '\t';
  t = WriteGeneral(t, p.abs_sum);
  *t++ = '\t';
  return WriteGeneral(t, p.square_sum);
}

// The fields after the kind of every event but a movement.
[[gnu::noinline]] char* WriteOtherEventFields(char* t, const EventRecord& e) {
  // The kind decides which payload is read. A new kind needs a case here, or its line ends right
  // after the kind.
  switch (e.kind) {
    case 'S':
    case 'F':
      *t++ = '\t';
      return WriteClock(t, e.wall.wall_clock);
    case '2':
      *t++ = '\t';
      return WriteInteger(t, e.probe.digit);
    case 'K':
      *t++ = '\t';
      *t++ = e.key.character;  // unchanged, whatever its code
      return e.key.valid ? WriteLiteral(t, "\tVALID") : WriteLiteral(t, "\tINVALID");
    case 'R':
      *t++ = '\t';
      t = WriteInteger(t, e.result.trial_number);
      *t++ = '\t';
      return WriteClassLabel(t, e.result.answer_class);
    case 'E':
    case 'U':
      *t++ = '\t';
      return WriteTrackingFields(t, e.tracking);
    default:
      return t;
  }
}

}  // namespace

TableEvents CollectTableEvents(const EventList& events) {
  TableEvents copies;
  // Records are numbered from 1 to count inclusive; slot 0 is not an event.
  for (uint32_t k = 1; k <= events.count; ++k) {
    if (events.records[k].kind != 'M') copies.push_back(events.records[k]);
  }
  return copies;
}

bool WriteEventList(ResultFile& file, const EventList& events) {
  TableEvents unused;
  return WriteEventList(file, events, unused);
}

bool WriteEventList(ResultFile& file, const EventList& events, TableEvents& table_events) {
  // Copies left from an earlier call would be counted again by every table.
  table_events.clear();
  for (uint32_t k = 1; k <= events.count; ++k) {
    const EventRecord& e = events.records[k];
    char* t = file.LineStart();
    t = digits::WriteUnsigned(t, k);
    *t++ = '\t';
    t = WriteFixed9(t, e.time);
    *t++ = '\t';
    *t++ = e.kind;
    if (e.kind == 'M') {  // most of the list: kept short
      *t++ = '\t';
      t = WriteInteger(t, e.movement.cursor_offset);
      *t++ = '\t';
      t = WriteInteger(t, e.movement.input_offset);
    } else {
      table_events.push_back(e);
      t = WriteOtherEventFields(t, e);
    }
    file.EndLine(t);
    // Stopping here leaves table_events incomplete, so the tables may be built from it only after
    // a true result.
    if (!file.ok()) return false;
  }
  return file.Flush();
}

void WriteTrackingTable(ResultFile& file, const EventList& events) {
  WriteTrackingTable(file, CollectTableEvents(events));
}

// Each 'U' event ends a row, and the 'E' events before it each add one error and their own samples
// and sums. The payloads are added up, so each must cover only its own stretch, not a running
// total. For example, an 'E' with 100 samples and sums 500 and 4000, then a 'U' with 200 samples
// and sums 400 and 3500, give N 300, AAE 900 / 300 = 3.00, RMS sqrt(7500 / 300) = 5.00 and 1
// error.
void WriteTrackingTable(ResultFile& file, const TableEvents& table_events) {
  file.WriteLine("Trial\tClock time\tAAE\tRMS\t#Errors\tN\tTime");
  int64_t errors = 0;
  int64_t samples = 0;
  // The two sums are kept in single precision: the tables of earlier runs were computed that
  // way, and the rows of old and new files must stay comparable to the last printed digit.
  float abs_sum = 0;
  float square_sum = 0;
  int64_t rows = 0;
  for (const EventRecord& e : table_events) {
    if (e.kind == 'E') {
      errors += 1;
      samples += e.tracking.samples;
      // The sum is rounded to float after each addition; rounding once at the end could change the
      // last printed digit.
      abs_sum = static_cast<float>(abs_sum + e.tracking.abs_sum);
      square_sum = static_cast<float>(square_sum + e.tracking.square_sum);
    } else if (e.kind == 'U') {
      samples += e.tracking.samples;
      // Keeps the divisions below from a zero count. A stretch without samples gets no row and
      // uses up no row number.
      if (samples > 0) {
        abs_sum = static_cast<float>(abs_sum + e.tracking.abs_sum);
        square_sum = static_cast<float>(square_sum + e.tracking.square_sum);
        rows += 1;
        const Extended n = static_cast<Extended>(samples);
        const Extended average = abs_sum / n;
        const Extended root_mean_square = std::sqrt(square_sum / n);
        char* t = file.LineStart();
        t = WriteInteger(t, rows);
        *t++ = '\t';
        t = WriteClock(t, e.tracking.wall_clock);
        *t++ = '\t';
        t = WriteFixed2(t, average);
        *t++ = '\t';
        t = WriteFixed2(t, root_mean_square);
        *t++ = '\t';
        t = WriteInteger(t, errors);
        *t++ = '\t';
        t = WriteInteger(t, samples);
        *t++ = '\t';
        t = WriteGeneral(t, e.time);
        file.EndLine(t);
      }
      // The reset stands outside the test above, so the next row starts from zero even when this
      // one was not written.
      errors = 0;
      samples = 0;
      abs_sum = 0;
      square_sum = 0;
    }
  }
}

void WriteMemoryTable(ResultFile& file, const EventList& events) {
  WriteMemoryTable(file, CollectTableEvents(events));
}

void WriteMemoryTable(ResultFile& file, const TableEvents& table_events) {
  file.WriteLine(
      "Trial\tClock time\tStim\tKey\tRT\tRC\tNom\tScore\tDiff\tRight\tWrong\tTrack "
      "errors\tKeyType\tIndex\tDev\tStart");
  int32_t stim = 0;
  // Whether a probe came before is kept apart from its time: a run's first probe starts at 0 s,
  // and its answer has a reaction time like any other.
  bool has_onset = false;
  Extended onset = 0;
  Extended interval = 0;
  bool has_key = false;
  char key = 0;
  std::string_view validity = "UNKNOWN";
  int64_t rows = 0;
  for (const EventRecord& e : table_events) {
    if (e.kind == '2') {
      stim = e.probe.digit;
      if (stim > 0) {
        interval = e.time - onset;
        if (rows > 0) interval -= kNominalTrialSeconds;
        onset = e.time;
        has_onset = true;
      }
    } else if (e.kind == 'K') {
      validity = e.key.valid ? "VALID" : "INVALID";
      key = e.key.character;
      has_key = true;
    } else if (e.kind == 'R') {
      const ResultPayload& r = e.result;
      rows += 1;
      char* t = file.LineStart();
      t = WriteInteger(t, rows);
      *t++ = '\t';
      t = WriteClock(t, r.wall_clock);
      *t++ = '\t';
      t = WriteInteger(t, stim);
      *t++ = '\t';
      if (has_key) *t++ = key == '.' || key == '>' ? 'y' : 'n';
      *t++ = '\t';
      if (!has_onset || r.answer_class == kMiss2) {
        *t++ = '?';
      } else {
        t = WriteInteger(t, FloorToInteger((e.time - onset) * 1000));
      }
      *t++ = '\t';
      t = WriteClassLabel(t, r.answer_class);
      *t++ = '\t';
      t = WriteInteger(t, r.nominal_score_so_far);
      *t++ = '\t';
      t = WriteInteger(t, r.score);
      *t++ = '\t';
      t = WriteInteger(t, static_cast<int64_t>(r.score) - r.nominal_score_so_far);
      *t++ = '\t';
      t = WriteInteger(t, r.right);
      *t++ = '\t';
      t = WriteInteger(t, r.wrong);
      *t++ = '\t';
      t = WriteInteger(t, r.tracking_errors);
      *t++ = '\t';
      t = std::copy(validity.begin(), validity.end(), t);
      *t++ = '\t';
      t = WriteInteger(t, r.trial_number);
      *t++ = '\t';
      t = WriteGeneral(t, interval);
      *t++ = '\t';
      t = WriteGeneral(t, onset);
      file.EndLine(t);
      validity = "UNKNOWN";
      has_key = false;
    }
  }
}

void WriteMemoryCheckTable(ResultFile& file, const EventList& events) {
  WriteMemoryCheckTable(file, CollectTableEvents(events));
}

void WriteMemoryCheckTable(ResultFile& file, const TableEvents& table_events) {
  // The interval of a row is the time from the previous probe onset to this trial's probe onset,
  // 0 for the run's first probe: a direct check that trials follow each other at their nominal
  // length. The second field is the time from the onset to the trial's result.
  bool has_onset = false;
  Extended onset = 0;
  Extended previous_onset = 0;
  bool has_previous_onset = false;
  Extended interval = 0;
  int64_t rows = 0;
  for (const EventRecord& e : table_events) {
    if (e.kind == '2' && e.probe.digit > 0) {
      interval = has_previous_onset ? e.time - previous_onset : 0;
      previous_onset = e.time;
      has_previous_onset = true;
      onset = e.time;
      has_onset = true;
    } else if (e.kind == 'R') {
      if (has_onset) {
        rows += 1;
        const Extended response_time = e.time - onset;
        char* t = file.LineStart();
        t = WriteInteger(t, rows);
        *t++ = '\t';
        t = WriteGeneral(t, interval);
        *t++ = '\t';
        t = WriteGeneral(t, response_time);
        file.EndLine(t);
      }
      has_onset = false;
    }
  }
}

}  // namespace dualtask
