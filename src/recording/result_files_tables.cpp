#include <cmath>
#include <string>

#include "experiment/session_state.h"
#include "recording/number_format.h"
#include "recording/result_files.h"

namespace dualtask {
namespace {

// The nominal length of one memory search trial, in seconds: probe, answer window, feedback and
// pause. The memory search table reports each onset-to-onset interval as a deviation from it.
constexpr Extended kNominalTrialSeconds = 2.3L;

void AppendClassLabel(std::string& out, int32_t answer_class) {
  switch (answer_class) {
    case kMiss2:
      out += "MISS2";
      return;
    case kHit:
      out += "HIT";
      return;
    case kCorrectRejection:
      out += "CR";
      return;
    case kFalseAlarm:
      out += "FA";
      return;
    case kMiss1:
      out += "MISS1";
      return;
    default:
      AppendInteger(out, answer_class);
      return;
  }
}

void AppendTrackingFields(std::string& t, const TrackingPayload& p) {
  AppendInteger(t, p.seconds_elapsed);
  t += '\t';
  AppendInteger(t, p.tracking_errors);
  t += '\t';
  AppendInteger(t, p.memory_errors);
  t += '\t';
  AppendInteger(t, p.trials_done);
  t += '\t';
  AppendClock(t, p.wall_clock);
  t += '\t';
  AppendInteger(t, p.samples);
  t += '\t';
  AppendGeneral(t, p.sum);
  t += '\t';
  AppendGeneral(t, p.abs_sum);
  t += '\t';
  AppendGeneral(t, p.square_sum);
}

}  // namespace

bool WriteEventList(ResultFile& file, const EventList& events) {
  for (uint32_t k = 1; k <= events.count; ++k) {
    const EventRecord& e = events.records[k];
    std::string& t = file.Text();
    AppendInteger(t, k);
    t += '\t';
    AppendFixed9(t, e.time);
    t += '\t';
    t += e.kind;
    switch (e.kind) {
      case 'S':
      case 'F':
        t += '\t';
        AppendClock(t, e.wall.wall_clock);
        break;
      case '2':
        t += '\t';
        AppendInteger(t, e.probe.digit);
        break;
      case 'K':
        t += '\t';
        t += e.key.character;  // unchanged, whatever its code
        t += e.key.valid ? "\tVALID" : "\tINVALID";
        break;
      case 'R':
        t += '\t';
        AppendInteger(t, e.result.trial_number);
        t += '\t';
        AppendClassLabel(t, e.result.answer_class);
        break;
      case 'M':
        t += '\t';
        AppendInteger(t, e.movement.cursor_offset);
        t += '\t';
        AppendInteger(t, e.movement.input_offset);
        break;
      case 'E':
      case 'U':
        t += '\t';
        AppendTrackingFields(t, e.tracking);
        break;
      default:
        break;
    }
    file.EndLine();
    if (!file.ok()) return false;
  }
  return file.Flush();
}

void WriteTrackingTable(ResultFile& file, const EventList& events) {
  file.WriteLine("Trial\tClock time\tAAE\tRMS\t#Errors\tN\tTime");
  int64_t errors = 0;
  int64_t samples = 0;
  // The two sums are kept in single precision: the tables of earlier runs were computed that
  // way, and the rows of old and new files must stay comparable to the last printed digit.
  float abs_sum = 0;
  float square_sum = 0;
  int64_t rows = 0;
  for (uint32_t k = 1; k <= events.count; ++k) {
    const EventRecord& e = events.records[k];
    if (e.kind == 'E') {
      errors += 1;
      samples += e.tracking.samples;
      abs_sum = static_cast<float>(abs_sum + e.tracking.abs_sum);
      square_sum = static_cast<float>(square_sum + e.tracking.square_sum);
    } else if (e.kind == 'U') {
      samples += e.tracking.samples;
      if (samples > 0) {
        abs_sum = static_cast<float>(abs_sum + e.tracking.abs_sum);
        square_sum = static_cast<float>(square_sum + e.tracking.square_sum);
        rows += 1;
        const Extended n = static_cast<Extended>(samples);
        std::string& t = file.Text();
        AppendInteger(t, rows);
        t += '\t';
        AppendClock(t, e.tracking.wall_clock);
        t += '\t';
        AppendFixed2(t, abs_sum / n);
        t += '\t';
        AppendFixed2(t, std::sqrt(square_sum / n));
        t += '\t';
        AppendInteger(t, errors);
        t += '\t';
        AppendInteger(t, samples);
        t += '\t';
        AppendGeneral(t, e.time);
        file.EndLine();
      }
      errors = 0;
      samples = 0;
      abs_sum = 0;
      square_sum = 0;
    }
  }
}

void WriteMemoryTable(ResultFile& file, const EventList& events) {
  file.WriteLine(
      "Trial\tClock time\tStim\tKey\tRT\tRC\tNom\tScore\tDiff\tRight\tWrong\tTrack "
      "errors\tKeyType\tIndex\tDev\tStart");
  int32_t stim = 0;
  Extended onset = 0;
  Extended interval = 0;
  bool has_key = false;
  char key = 0;
  const char* validity = "UNKNOWN";
  int64_t rows = 0;
  for (uint32_t k = 1; k <= events.count; ++k) {
    const EventRecord& e = events.records[k];
    if (e.kind == '2') {
      stim = e.probe.digit;
      if (stim > 0) {
        interval = e.time - onset;
        if (rows > 0) interval -= kNominalTrialSeconds;
        onset = e.time;
      }
    } else if (e.kind == 'K') {
      validity = e.key.valid ? "VALID" : "INVALID";
      key = e.key.character;
      has_key = true;
    } else if (e.kind == 'R') {
      const ResultPayload& r = e.result;
      rows += 1;
      std::string& t = file.Text();
      AppendInteger(t, rows);
      t += '\t';
      AppendClock(t, r.wall_clock);
      t += '\t';
      AppendInteger(t, stim);
      t += '\t';
      if (has_key) t += key == '.' || key == '>' ? 'y' : 'n';
      t += '\t';
      if (onset == 0 || r.answer_class == kMiss2) {
        t += '?';
      } else {
        AppendInteger(t, static_cast<int64_t>(std::floor((e.time - onset) * 1000)));
      }
      t += '\t';
      AppendClassLabel(t, r.answer_class);
      t += '\t';
      AppendInteger(t, r.nominal_score_so_far);
      t += '\t';
      AppendInteger(t, r.score);
      t += '\t';
      AppendInteger(t, static_cast<int64_t>(r.score) - r.nominal_score_so_far);
      t += '\t';
      AppendInteger(t, r.right);
      t += '\t';
      AppendInteger(t, r.wrong);
      t += '\t';
      AppendInteger(t, r.tracking_errors);
      t += '\t';
      t += validity;
      t += '\t';
      AppendInteger(t, r.trial_number);
      t += '\t';
      AppendGeneral(t, interval);
      t += '\t';
      AppendGeneral(t, onset);
      file.EndLine();
      validity = "UNKNOWN";
      has_key = false;
    }
  }
}

void WriteMemoryCheckTable(ResultFile& file, const EventList& events) {
  // The interval of a row is the time from the previous probe onset to this trial's probe onset,
  // 0 for the run's first probe: a direct check that trials follow each other at their nominal
  // length. The second field is the time from the onset to the trial's result.
  Extended onset = 0;
  Extended previous_onset = 0;
  bool has_previous_onset = false;
  Extended interval = 0;
  int64_t rows = 0;
  for (uint32_t k = 1; k <= events.count; ++k) {
    const EventRecord& e = events.records[k];
    if (e.kind == '2' && e.probe.digit > 0) {
      interval = has_previous_onset ? e.time - previous_onset : 0;
      previous_onset = e.time;
      has_previous_onset = true;
      onset = e.time;
    } else if (e.kind == 'R') {
      if (onset != 0) {
        rows += 1;
        std::string& t = file.Text();
        AppendInteger(t, rows);
        t += '\t';
        AppendGeneral(t, interval);
        t += '\t';
        AppendGeneral(t, e.time - onset);
        file.EndLine();
      }
      onset = 0;
    }
  }
}

}  // namespace dualtask
