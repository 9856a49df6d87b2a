/*
 * Turns study runs into three tab-separated texts and a JSON codebook, and writes them to a
 * folder. The column arrays supply both the header lines and the codebook, while BuildStudyTables
 * joins the rows by hand, so a column that is added or moved must change in both places. For each
 * run the event list is first walked into trials and seconds; their values are written as rows and
 * also collected, and together with the session report and the saved log's timing they make the
 * run's own row. The small formatting helpers turn missing values into NA.
 */
#include "analysis/study_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

#include "export/bids/json_text.h"
#include "export/bids/run_tables.h"
#include "recording/answer_classes.h"
#include "report/session_report.h"

namespace dualtask::analysis {
namespace {

// R's read.delim and pandas' read_csv take this text as a missing value by default.
constexpr const char* kNA = "NA";

// One column of a table. Its place in the array is its place in the header, so the row's cells
// must be joined in the same order. Empty units leave "Units" out of the codebook.
struct ColumnInfo {
  const char* name;
  const char* description;
  const char* units;  // "" for none
};

// The columns every table begins with: which run a row belongs to.
const ColumnInfo kRunKeys[] = {
    {"participant", "The user id, as the participant's folder and file names write it (07).", ""},
    {"session",
     "The session label in the dataset (bids/); NA when the run is not in it or has no "
     "session.",
     ""},
    {"run_number", "The program's run number, the result files' \"QAV index\" (0: none given).",
     ""},
    {"block", "The run's block in its result files, from 1: a repeated run is appended to them.",
     ""},
    {"bids_run", "The run's index in the dataset; NA when the dataset does not name the run.", ""},
    {"simulated", "1 when a simulated participant (dualtask-sim) played the run, 0 for a person.",
     ""},
};

const ColumnInfo kTrialColumns[] = {
    {"trial", "The trial's number in the run, from 1.", ""},
    {"onset", "The probe's onset, from the run's start (its timer).", "s"},
    {"probe",
     "The probe digit shown, 1 to 9 (the memory search file's Stim is 0 when the result "
     "came after the probe was hidden; here it is always the digit).",
     ""},
    {"in_set", "1 when the probe is one of the four memorised digits, else 0.", ""},
    {"response", "yes or no: the answer that counted; NA when none did (MISS2).", ""},
    {"rt", "From the probe's onset to the result; NA for MISS2.", "s"},
    {"rt_ms",
     "The memory search file's RT: milliseconds from the onset to the result, rounded "
     "down; NA where it writes \"?\".",
     "ms"},
    {"class",
     "HIT, CR (correct rejection), FA (false alarm), MISS1 (no to a member of the set), "
     "MISS2 (no answer in time).",
     ""},
    {"nominal_score", "The nominal score when the trial was registered.", ""},
    {"score", "The score after the trial.", ""},
    {"tracking_errors", "Boundary errors of the tracking task so far.", ""},
    {"refreshes_late",
     "Refreshes the probe's presented frame came late (the dataset's "
     "trial table); NA when the frames were not presented or the run is not "
     "in the dataset.",
     ""},
};

const ColumnInfo kSecondColumns[] = {
    {"second", "Seconds of tracking completed.", ""},
    {"time", "The second's end, from the run's start.", "s"},
    {"aae",
     "Mean absolute distance of the cursor from the centre over the second, boundary "
     "errors included; NA without tracking steps.",
     "pixel"},
    {"rms",
     "Root mean square distance of the cursor from the centre over the second; NA without "
     "tracking steps.",
     "pixel"},
    {"errors", "Boundary errors in the second.", ""},
    {"samples", "Tracking steps in the second.", ""},
};

const ColumnInfo kRunColumns[] = {
    {"start_time", "The run's start, local time (ISO 8601).", ""},
    {"file_stem", "The result files' names: <stem>Track<tag>.txt and so on.", ""},
    {"file_tag", "The end of those names (DL when scores were shown); NA: none.", ""},
    {"duration_set", "The duration the run was set to.", "s"},
    {"duration", "The run's measured duration, from its start to its end event.", "s"},
    {"lambda", "The tracking task's instability.", ""},
    {"gain", "The input gain.", ""},
    {"refresh_rate", "The display's refresh rate.", "Hz"},
    {"trials", "Trials registered (the memory search file's rows).", ""},
    {"hits", "HIT trials.", ""},
    {"false_alarms", "FA trials.", ""},
    {"correct_rejections", "CR trials.", ""},
    {"miss1", "MISS1 trials.", ""},
    {"miss2", "MISS2 trials.", ""},
    {"in_set_trials", "Trials whose probe was in the memory set.", ""},
    {"hit_rate", "hits / in_set_trials, as the run's report gives it; NA without such trials.", ""},
    {"false_alarm_rate", "false_alarms / trials whose probe was not in the set; NA without them.",
     ""},
    {"median_rt_ms", "Median of rt_ms over the trials that have one.", "ms"},
    {"mean_rt_ms", "Mean of rt_ms over the trials that have one.", "ms"},
    {"score", "The final score.", ""},
    {"nominal_score", "The nominal score.", ""},
    {"tracking_errors", "Boundary errors of the run.", ""},
    {"mean_aae", "Mean of the seconds' aae.", "pixel"},
    {"mean_rms", "Mean of the seconds' rms.", "pixel"},
    {"largest_update_interval",
     "The largest interval between tracking updates, as the run's "
     "report gives it.",
     "s"},
    {"late_intervals", "Update intervals more than half a refresh period over the nominal one.",
     ""},
    {"missed_refreshes",
     "The timer's missed refreshes, from the run's saved log; NA when the "
     "log is not the run's own.",
     ""},
    {"late_updates", "The timer's late updates, from the run's saved log; NA as above.", ""},
    {"probes_late",
     "Probes whose presented frame came one or more refreshes late; NA when the "
     "frames were not presented or the run is not in the dataset.",
     ""},
};

// Fixed decimals, so 0.5 with three gives "0.500". NaN and infinities become NA, which lets
// callers pass an unset NAN straight in.
std::string Number(double value, int decimals) {
  if (!std::isfinite(value)) return kNA;
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Up to ten significant digits without padding zeros: 0.5 stays "0.5" and 2.0 becomes "2". It
// suits settings whose number of decimals is not fixed.
std::string General(double value) {
  if (!std::isfinite(value)) return kNA;
  char text[64];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

// Both an absent value and one that is not finite end as NA.
std::string Cell(const std::optional<double>& value, int decimals) {
  return value ? Number(*value, decimals) : kNA;
}

std::string Integer(const std::optional<int32_t>& value) {
  return value ? std::to_string(*value) : std::string(kNA);
}

// Tabs and line breaks become spaces, since either would shift the row's later cells or split the
// row: "a\tb" is written "a b".
std::string Cell(const std::string& text) {
  if (text.empty()) return kNA;
  std::string cell = text;
  std::replace_if(
      cell.begin(), cell.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
  return cell;
}

// Each key name ends in a tab and the last column in a newline, so the header has the same shape
// as a row made of Keys and the table's own cells.
template <std::size_t N>
std::string Header(const ColumnInfo (&columns)[N]) {
  std::string text;
  for (const ColumnInfo& c : kRunKeys) text += std::string(c.name) + "\t";
  for (std::size_t i = 0; i < N; ++i)
    text += std::string(columns[i].name) + (i + 1 < N ? "\t" : "\n");
  return text;
}

// The text ends in a tab, so a table's own cells can follow directly. The cells stand in the order
// of kRunKeys. The session is NA both for a run outside the dataset and for a dataset run without
// a session label.
std::string Keys(const StudyRun& run) {
  const std::string session =
      run.dataset && !run.dataset->session.empty() ? run.dataset->session : std::string(kNA);
  return Cell(run.participant) + "\t" + session + "\t" +
         std::to_string(run.legacy.inputs.header.run_number) + "\t" + std::to_string(run.block) +
         "\t" + (run.dataset ? std::to_string(run.dataset->run) : std::string(kNA)) + "\t" +
         (run.simulated ? "1" : "0") + "\t";
}

// One registered result with the probe and key that led to it. What stays unset is written as NA,
// the NAN onset included.
struct Trial {
  int32_t number = 0;
  double onset = NAN;
  int32_t probe = 0;
  bool in_set = false;
  // Unset for MISS2, and also when no valid key came between the probe and the result.
  std::optional<bool> yes;
  std::optional<double> rt;
  std::optional<int64_t> rt_ms;
  int32_t answer_class = 0;
  std::optional<int32_t> nominal_score;  // from the memory search file
  std::optional<int32_t> score;
  std::optional<int32_t> tracking_errors;
};

// The walk of the memory search file over the event list: the latest probe onset before each
// result; the file's own figures where it has them.
std::vector<Trial> Trials(const StudyRun& run) {
  std::vector<Trial> trials;
  const auto& set = run.legacy.inputs.header.memory_set;
  bool has_onset = false;
  Extended onset = 0;
  int32_t probe = 0;
  std::optional<char> key;
  for (const EventRecord& e : run.legacy.events) {
    // Only a positive digit starts a new probe. A '2' event without one leaves the state alone, so
    // a result that comes after it still gets the digit last shown.
    if (e.kind == '2' && e.probe.digit > 0) {
      has_onset = true;
      onset = e.time;
      probe = e.probe.digit;
      // A key pressed before this onset must not count as the answer to this probe.
      key.reset();
    } else if (e.kind == 'K' && e.key.valid) {
      // A later valid key replaces an earlier one, so the last before the result decides yes or
      // no.
      key = e.key.character;
    } else if (e.kind == 'R') {
      Trial t;
      t.number = e.result.trial_number;
      t.probe = probe;
      // The probe is 0 until the first onset; the second test keeps that 0 from matching a 0 in
      // the memory set.
      t.in_set = std::find(set.begin(), set.end(), probe) != set.end() && probe > 0;
      t.answer_class = e.result.answer_class;
      // Results and the file's rows are paired by position, the first with the first. Results
      // beyond the file's last row keep these four fields unset.
      if (trials.size() < run.scores.size()) {
        const StudyRun::Scores& scores = run.scores[trials.size()];
        t.nominal_score = scores.nominal;
        t.score = scores.score;
        t.tracking_errors = scores.tracking_errors;
        t.rt_ms = scores.rt_ms;
      }
      if (has_onset) t.onset = static_cast<double>(onset);
      if (t.answer_class != kMiss2) {
        // Either '>' or '.' means yes; a different valid key means no.
        if (key) t.yes = *key == '>' || *key == '.';
        // The difference is taken in Extended and narrowed afterwards, so the two times are not
        // rounded to double before the subtraction.
        if (has_onset) t.rt = static_cast<double>(e.time - onset);
      }
      trials.push_back(t);
      // Without this a result with no key of its own would take over the previous trial's answer.
      key.reset();
    }
  }
  return trials;
}

// The class number is the index, so the labels must stand in the order of the constants in
// recording/answer_classes.h. The range check keeps an unexpected number from a file out of the
// array.
std::string ClassLabel(int32_t answer_class) {
  static const char* const kLabels[] = {"MISS2", "HIT", "CR", "FA", "MISS1"};
  return answer_class >= 0 && answer_class < 5 ? kLabels[answer_class] : "unclassified";
}

// The dataset's acquisition time wins when there is one. Otherwise the header's text is reshaped:
// a space and "9:05:03.042" become "T09:05:03.042". Text without a space is returned as it stands.
std::string IsoStart(const StudyRun& run) {
  if (run.dataset && !run.dataset->acq_time.empty()) return run.dataset->acq_time;
  std::string text = run.legacy.inputs.header.date_time;  // "2024-02-29 9:05:03.042"
  const std::size_t space = text.find(' ');
  if (space == std::string::npos) return text;
  std::string clock = text.substr(space + 1);
  // A colon at index 1 means an hour of one digit, and ISO 8601 wants two.
  if (clock.find(':') == 1) clock.insert(0, "0");
  return text.substr(0, space) + "T" + clock;
}

// Takes its own copy, because it sorts. An even count gives the mean of the middle two: 400, 500,
// 700 and 800 give (500 + 700) / 2 = 600. No values give nothing, hence NA in the table.
std::optional<double> Median(std::vector<double> values) {
  if (values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// An empty list gives nothing instead of dividing by zero.
std::optional<double> Mean(const std::vector<double>& values) {
  if (values.empty()) return std::nullopt;
  double sum = 0;
  for (const double v : values) sum += v;
  return sum / static_cast<double>(values.size());
}

// Adds one JSON object per column, the run keys first as in the header. The column must stay a
// reference, so that the description lands in the table and not in a copy. The keys have no units,
// so only the second loop looks for them.
template <std::size_t N>
void AddColumns(bids::JsonValue& table, const ColumnInfo (&columns)[N]) {
  for (const ColumnInfo& c : kRunKeys) {
    bids::JsonValue& column = table.Add(c.name, bids::JsonValue::MakeObject());
    column.Add("Description", c.description);
  }
  for (const ColumnInfo& c : columns) {
    bids::JsonValue& column = table.Add(c.name, bids::JsonValue::MakeObject());
    column.Add("Description", c.description);
    if (*c.units != '\0') column.Add("Units", c.units);
  }
}

}  // namespace

StudyTables BuildStudyTables(const std::vector<StudyRun>& runs) {
  StudyTables t;
  t.trials = Header(kTrialColumns);
  t.seconds = Header(kSecondColumns);
  t.runs = Header(kRunColumns);
  for (const StudyRun& run : runs) {
    const std::string keys = Keys(run);
    const std::vector<Trial> trials = Trials(run);
    std::vector<double> rts;
    // Indexed by answer class, 0 to 4, hence the range check before counting.
    int32_t counts[5] = {};
    int32_t in_set = 0;
    int32_t out_of_set = 0;
    for (const Trial& trial : trials) {
      // Stays unset when the run is not in the dataset or the trial has no entry there; 0 is a
      // real value, a frame on time.
      std::optional<int64_t> late;
      if (run.dataset) {
        const auto found = run.dataset->refreshes_late.find(trial.number);
        if (found != run.dataset->refreshes_late.end()) late = found->second;
      }
      // The cells must keep the order of kTrialColumns, and the last one ends the row.
      t.trials += keys + std::to_string(trial.number) + "\t" + Number(trial.onset, 6) + "\t" +
                  std::to_string(trial.probe) + "\t" + (trial.in_set ? "1" : "0") + "\t" +
                  (trial.yes ? (*trial.yes ? "yes" : "no") : kNA) + "\t" + Cell(trial.rt, 6) +
                  "\t" + (trial.rt_ms ? std::to_string(*trial.rt_ms) : kNA) + "\t" +
                  ClassLabel(trial.answer_class) + "\t" + Integer(trial.nominal_score) + "\t" +
                  Integer(trial.score) + "\t" + Integer(trial.tracking_errors) + "\t" +
                  (late ? std::to_string(*late) : kNA) + "\n";
      // Trials whose RT is missing are left out of the median and mean instead of counting as 0.
      if (trial.rt_ms) rts.push_back(static_cast<double>(*trial.rt_ms));
      if (trial.answer_class >= 0 && trial.answer_class < 5) ++counts[trial.answer_class];
      // Each trial adds to exactly one of the two, whatever its class; out_of_set is the false
      // alarm rate's denominator.
      ++(trial.in_set ? in_set : out_of_set);
    }

    const std::vector<bids::SecondRow> seconds = bids::CollectSecondRows(run.legacy.events);
    std::vector<double> aae;
    std::vector<double> rms;
    for (const bids::SecondRow& s : seconds) {
      t.seconds += keys + std::to_string(s.second) + "\t" + Number(s.time, 6) + "\t" +
                   Cell(s.aae, 4) + "\t" + Cell(s.rms, 4) + "\t" + std::to_string(s.errors) + "\t" +
                   std::to_string(s.samples) + "\n";
      // A second without a value is left out of the run's mean, since a 0 would pull it down.
      if (s.aae) aae.push_back(*s.aae);
      if (s.rms) rms.push_back(*s.rms);
    }

    const report::SessionReport report =
        report::BuildSessionReport(run.legacy.inputs, run.legacy.events);
    const std::optional<report::TimingFacts> timing =
        report::TimingFactsFromSavedLog(run.event_file, run.legacy);
    const report::ReportHeader& h = report.header;
    // Counts late probes, not refreshes: entries of 0, 2 and 1 give 2. With no entries the cell is
    // NA, while entries that are all 0 give 0.
    std::optional<double> probes_late;
    if (run.dataset && !run.dataset->refreshes_late.empty()) {
      probes_late = 0;
      for (const auto& [trial, late] : run.dataset->refreshes_late)
        *probes_late += late > 0 ? 1 : 0;
    }
    const auto integer = [](const std::optional<int64_t>& v) {
      return v ? std::to_string(*v) : std::string(kNA);
    };
    // The cells must keep the order of kRunColumns. The false alarm rate is worked out here, so 3
    // false alarms in 12 probes outside the set give 0.250000, and no such probes give NA. The
    // cast keeps the division from being one of integers.
    t.runs +=
        keys + Cell(IsoStart(run)) + "\t" + Cell(run.stem) + "\t" + Cell(run.tag) + "\t" +
        std::to_string(h.nominal_duration) + "\t" + Number(h.duration_seconds, 3) + "\t" +
        General(h.lambda) + "\t" + General(h.gain) + "\t" + std::to_string(h.refresh_rate) + "\t" +
        std::to_string(trials.size()) + "\t" + std::to_string(counts[kHit]) + "\t" +
        std::to_string(counts[kFalseAlarm]) + "\t" + std::to_string(counts[kCorrectRejection]) +
        "\t" + std::to_string(counts[kMiss1]) + "\t" + std::to_string(counts[kMiss2]) + "\t" +
        std::to_string(in_set) + "\t" + Cell(report.hit_rate, 6) + "\t" +
        (out_of_set > 0 ? Number(static_cast<double>(counts[kFalseAlarm]) / out_of_set, 6)
                        : std::string(kNA)) +
        "\t" + Cell(Median(rts), 1) + "\t" + Cell(Mean(rts), 3) + "\t" + std::to_string(h.score) +
        "\t" + std::to_string(h.nominal_score) + "\t" + std::to_string(report.errors.size()) +
        "\t" + Cell(Mean(aae), 4) + "\t" + Cell(Mean(rms), 4) + "\t" +
        Cell(report.largest_interval, 6) + "\t" + std::to_string(report.late_intervals) + "\t" +
        integer(timing ? timing->missed_refreshes : std::nullopt) + "\t" +
        integer(timing ? timing->late_updates : std::nullopt) + "\t" + Cell(probes_late, 0) + "\n";
  }

  // The codebook depends only on the column arrays, so it is complete even when there are no runs.
  // Its table names must match the file names in WriteStudyTables.
  bids::JsonValue book = bids::JsonValue::MakeObject();
  book.Add("Description",
           "The study's tables written by dualtask-collect: tab-separated, a header line, NA for a "
           "missing value; the first six columns of every table name the run.");
  AddColumns(book.Add("trials.tsv", bids::JsonValue::MakeObject()), kTrialColumns);
  AddColumns(book.Add("seconds.tsv", bids::JsonValue::MakeObject()), kSecondColumns);
  AddColumns(book.Add("runs.tsv", bids::JsonValue::MakeObject()), kRunColumns);
  t.codebook = book.Text();
  return t;
}

// Stops at the first file that fails; those written before it stay in the folder. The caller may
// pass a null error when it does not want the reason.
bool WriteStudyTables(const StudyTables& tables, const std::string& folder, std::string* error) {
  std::error_code made;
  // The error code is not looked at here, because a folder that could not be made shows up when
  // the first file fails to open.
  std::filesystem::create_directories(folder, made);
  const std::pair<const char*, const std::string*> files[] = {{"trials.tsv", &tables.trials},
                                                              {"seconds.tsv", &tables.seconds},
                                                              {"runs.tsv", &tables.runs},
                                                              {"codebook.json", &tables.codebook}};
  for (const auto& [name, text] : files) {
    const std::string path = (std::filesystem::path(folder) / name).string();
    // Binary mode keeps "\n" as it is on Windows, and trunc replaces the tables of an earlier
    // call.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << *text;
    // Buffered text may reach the disk only now, so the flush must come before the test; a failure
    // in the destructor would go unseen.
    out.flush();
    if (!out) {
      if (error != nullptr) *error = "cannot write " + path;
      return false;
    }
  }
  return true;
}

}  // namespace dualtask::analysis
