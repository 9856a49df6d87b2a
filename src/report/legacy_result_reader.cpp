/*
 * Turns the text of a recorded event file back into runs and works out, from one file's name,
 * where the run's other files lie. ReadRuns loads the file and ParseEventFile cuts it into blocks
 * at the "Parameters." lines; in a block, lines that begin with a digit go to ParseEvent and the
 * others to TakeReportLine, which fills the header. The clock of a block's first S event then ties
 * the run to its own files: StartStamp puts it into names, and LogIfOfRun compares it with the
 * start line inside a log. Numbers that cannot be parsed become 0 instead of an error.
 */
#include "report/legacy_result_reader.h"

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace dualtask::report {

namespace {

namespace fs = std::filesystem;

// Empty fields are kept, so field positions hold: "a,,b" gives three fields and an empty line
// gives one empty field. Callers rely on there being at least one. The fields are views into
// `line` and must not outlive its text.
std::vector<std::string_view> Split(std::string_view line, char separator) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = line.find(separator, start);
    fields.push_back(line.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return fields;
    start = end + 1;
  }
}

// Strips a carriage return at the end as well, but not at the front.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// from_chars leaves `value` alone when it fails, so empty, non-numeric or overflowing text gives
// 0. It stops at the first character that is no digit: "12 x" gives 12.
int64_t Integer(std::string_view text) {
  text = Trim(text);
  int64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// Numbers are written with "." whatever the locale; strtold follows the C locale, which the
// program never changes from "C".
long double Real(std::string_view text) {
  // strtold needs a terminating null, which a view into the middle of a line does not have, hence
  // the copy.
  const std::string copy(Trim(text));
  return std::strtold(copy.c_str(), nullptr);
}

// H:MM:SS.mmm as a fraction of a day.
DateTime ClockValue(std::string_view text) {
  // "9:05:03.042" gives (9 * 3600 + 5 * 60 + 3.042) / 86400, about 0.3785. Anything without
  // exactly three parts, a missing field included, gives 0.
  const auto parts = Split(Trim(text), ':');
  if (parts.size() != 3) return 0;
  const double seconds = static_cast<double>(Real(parts[2]));
  return (static_cast<double>(Integer(parts[0])) * 3600 +
          static_cast<double>(Integer(parts[1])) * 60 + seconds) /
         86400.0;
}

// The position in the table is the code, so the order must not change: "HIT" gives 1, and a label
// that is not listed gives -1.
int32_t ClassCode(std::string_view label) {
  static constexpr std::string_view kLabels[] = {"MISS2", "HIT", "CR", "FA", "MISS1"};
  for (int32_t code = 0; code < 5; ++code) {
    if (label == kLabels[code]) return code;
  }
  return -1;
}

// Expects tab-separated fields with the time in field 1 and a one-character kind in field 2; what
// follows depends on the kind. False means too few fields or an unknown kind, and ParseEventFile
// counts such lines. Missing or malformed later fields do not make it fail.
bool ParseEvent(std::string_view line, EventRecord& e) {
  const auto f = Split(line, '\t');
  if (f.size() < 3 || f[2].size() != 1) return false;
  e = EventRecord{};
  e.time = Real(f[1]);
  e.kind = f[2][0];
  // A line cut short has fewer fields than its kind needs; reading the absent ones as empty text
  // makes them 0 and avoids an index past the end.
  auto field = [&f](std::size_t i) { return i < f.size() ? f[i] : std::string_view(); };
  switch (e.kind) {
    case 'S':
    case 'F':
      e.wall.wall_clock = ClockValue(field(3));
      return true;
    case '2':
      e.probe.digit = static_cast<int32_t>(Integer(field(3)));
      return true;
    case 'K':
      // The character as it came, which may itself be a tab: validity is the last field.
      e.key.character = f.size() > 3 && !f[3].empty() ? f[3][0] : '\t';
      // A tab key leaves two empty fields before the last one, so the verdict's index shifts from
      // 4 to 5. Reading it from the back finds it either way.
      e.key.valid = Trim(f.back()) == "VALID";
      return true;
    case 'R':
      e.result.trial_number = static_cast<int32_t>(Integer(field(3)));
      e.result.answer_class = ClassCode(Trim(field(4)));
      return true;
    case 'M':
      e.movement.cursor_offset = static_cast<int32_t>(Integer(field(3)));
      e.movement.input_offset = static_cast<int32_t>(Integer(field(4)));
      return true;
    case 'E':
    case 'U':
      e.tracking.seconds_elapsed = static_cast<uint32_t>(Integer(field(3)));
      e.tracking.tracking_errors = static_cast<int32_t>(Integer(field(4)));
      e.tracking.memory_errors = static_cast<int32_t>(Integer(field(5)));
      e.tracking.trials_done = static_cast<int32_t>(Integer(field(6)));
      e.tracking.wall_clock = ClockValue(field(7));
      e.tracking.samples = static_cast<uint16_t>(Integer(field(8)));
      e.tracking.sum = Real(field(9));
      e.tracking.abs_sum = Real(field(10));
      e.tracking.square_sum = Real(field(11));
      return true;
    default:
      return false;
  }
}

// One "Label : value" line of the reports, split at the first ": ".
bool LabelValue(std::string_view line, std::string_view& label, std::string_view& value) {
  // The space after the colon is part of the separator, so a clock such as 9:05:03 inside a value
  // does not split it. Trimming the label lets "Label : value" match without its padding.
  const std::size_t colon = line.find(": ");
  if (colon == std::string_view::npos) return false;
  label = Trim(line.substr(0, colon));
  value = Trim(line.substr(colon + 2));
  return true;
}

// Labels that are not listed are skipped, and a label that comes twice keeps its last value. The
// date goes to its own string because the header's date_time also needs the start clock, which
// ParseEventFile learns from an event line.
void TakeReportLine(std::string_view line, ReportHeader& h, std::string& date) {
  std::string_view label;
  std::string_view value;
  if (!LabelValue(line, label, value)) return;
  if (label == "Date and time") {
    // Without a comma, find returns npos and substr keeps the whole value.
    date = std::string(Trim(value.substr(0, value.find(','))));
  } else if (label == "QAV index") {
    h.run_number = static_cast<int32_t>(Integer(value));
  } else if (label == "Maximum deviation") {
    h.maximum_deviation = static_cast<int32_t>(Integer(value.substr(0, value.find(' '))));
  } else if (label == "Screen refresh rate") {
    h.refresh_rate = static_cast<uint32_t>(Integer(value));
  } else if (label == "Task duration") {
    h.nominal_duration = static_cast<int32_t>(Integer(value.substr(0, value.find(' '))));
  } else if (label == "Nominal score") {
    h.nominal_score = static_cast<int32_t>(Integer(value));
  } else if (label == "Lambda and gain") {
    const auto parts = Split(value, ',');
    h.lambda = static_cast<double>(Real(parts[0]));
    if (parts.size() > 1) h.gain = static_cast<double>(Real(parts[1]));
  } else if (label == "Memory search digits") {
    const auto parts = Split(value, ',');
    // Digits past the fourth are ignored; with fewer than four, the remaining entries keep their
    // values.
    for (std::size_t i = 0; i < parts.size() && i < 4; ++i) {
      h.memory_set[i] = static_cast<int32_t>(Integer(parts[i]));
    }
  } else if (label == "Simulated") {
    h.simulated = value.starts_with("yes");
  } else if (label == "Final score") {
    h.score = static_cast<int32_t>(Integer(value));
  }
}

// Binary mode keeps line ends as they are in the file, so ParseEventFile sees how the last line
// really ends.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw LegacyFileError("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The file name's stem and tag around `marker` (the last occurrence), or false.
bool SplitName(const std::string& name, std::string_view marker, std::string& stem,
               std::string& tag) {
  if (!name.ends_with(".txt")) return false;
  const std::size_t at = name.rfind(marker);
  if (at == std::string::npos || at == 0) return false;
  stem = name.substr(0, at);
  // The 4 is the length of ".txt". For "abEvents1.txt" and the marker "Events", `at` is 2, so the
  // stem is "ab" and the tag has 13 - 4 - 2 - 6 = 1 character, "1". The tag may be empty, the stem
  // may not.
  tag = name.substr(at + marker.size(), name.size() - 4 - at - marker.size());
  return true;
}

}  // namespace

std::vector<LegacyRun> ParseEventFile(std::string_view text) {
  std::vector<LegacyRun> runs;
  LegacyRun run;
  std::string date;
  bool in_block = false;
  std::string clock_of_start;
  bool run_ended = false;
  int unreadable = 0;
  // Closes the current block: stores it if it holds events, then clears everything gathered for
  // it. It runs at each "Parameters." line and once after the last line, so no block inherits
  // values from the one before.
  auto finish = [&] {
    if (in_block && !run.events.empty()) {
      run.inputs.header.date_time = clock_of_start.empty() ? date : date + " " + clock_of_start;
      run.start_clock = clock_of_start;
      if (!run_ended) {
        run.problems.push_back(
            "the run has no end event: the file was cut short or the run never ended");
      }
      if (unreadable > 0) {
        run.problems.push_back(std::to_string(unreadable) + " event line" +
                               (unreadable == 1 ? " cannot" : "s cannot") +
                               " be read: the file was damaged");
      }
      runs.push_back(std::move(run));
    }
    // A moved-from run has no defined content, so it is replaced before the next block fills it.
    run = LegacyRun{};
    date.clear();
    clock_of_start.clear();
    run_ended = false;
    unreadable = 0;
  };
  for (std::string_view line : Split(text, '\n')) {
    // Removed here so that the exact comparison with "Parameters." works for CR LF files.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line == "Parameters.") {
      finish();
      in_block = true;
      continue;
    }
    // Skips what comes before the first block, and the empty piece that Split returns after the
    // final line end.
    if (!in_block || line.empty()) continue;
    // The first character alone tells the two sorts of line apart: a digit means an event,
    // anything else a report line. A label that began with a digit would be counted as a damaged
    // event.
    if (line.front() >= '0' && line.front() <= '9') {
      EventRecord e;
      if (ParseEvent(line, e)) {
        const auto fields = Split(line, '\t');
        // Later S events do not replace the clock, since the first one marks the start. The text
        // is kept as written because logs are matched against it character by character.
        if (e.kind == 'S' && clock_of_start.empty() && fields.size() > 3) {
          clock_of_start = std::string(Trim(fields[3]));
        }
        if (e.kind == 'F') run_ended = true;
        run.events.push_back(e);
      } else {
        ++unreadable;
      }
    } else {
      TakeReportLine(line, run.inputs.header, date);
    }
  }
  // Every line the program writes ends in CR LF: a last line without its end was cut short.
  if (!text.empty() && text.back() != '\n' && in_block) {
    // Must come before finish(), which moves the run into the result; added later, the note would
    // land in an empty run and be lost.
    run.problems.push_back("the file ends in the middle of a line: it was cut short");
  }
  finish();
  return runs;
}

// Works from the name alone and does not check that the event file exists. "ab/abTrack1.txt" leads
// to "ab/Events/abEvents1.txt".
std::string EventFileFor(const std::string& path) {
  const fs::path file(path);
  const std::string name = file.filename().string();
  std::string stem;
  std::string tag;
  if (SplitName(name, "Events", stem, tag)) return path;
  // Tested before "Mem", which such a name also contains: "abMemCheck1.txt" would otherwise split
  // into the stem "ab" and the tag "Check1".
  if (SplitName(name, "MemCheck", stem, tag)) {  // <user folder>/Logs/
    return (file.parent_path().parent_path() / "Events" / (stem + "Events" + tag + ".txt"))
        .string();
  }
  if (SplitName(name, "Track", stem, tag) || SplitName(name, "Mem", stem, tag)) {
    return (file.parent_path() / "Events" / (stem + "Events" + tag + ".txt")).string();
  }
  // A file that is not there is named as such, whatever its name looks like.
  std::error_code error;
  if (!fs::exists(file, error)) {
    throw LegacyFileError(path + " cannot be read: " +
                          std::make_error_code(std::errc::no_such_file_or_directory).message());
  }
  throw LegacyFileError(path + " is not an event, tracking, memory search or memory check file");
}

// For "ab/Events/abEvents1.txt" the result is "ab/Logs/abReport1.png". Asking for the path also
// creates the Logs folder; a failure to do so is ignored here and surfaces when the report is
// written.
std::string ReportPathFor(const std::string& event_file) {
  const fs::path file(event_file);
  std::string stem;
  std::string tag;
  const std::string name = file.filename().string();
  if (!SplitName(name, "Events", stem, tag)) {
    return (file.parent_path() / (file.stem().string() + "Report.png")).string();
  }
  const fs::path folder = file.parent_path();
  if (folder.filename() == "Events") {
    const fs::path logs = folder.parent_path() / "Logs";
    std::error_code ignored;
    fs::create_directories(logs, ignored);
    return (logs / (stem + "Report" + tag + ".png")).string();
  }
  return (folder / (stem + "Report" + tag + ".png")).string();
}

std::vector<LegacyRun> ReadRuns(const std::string& event_file) {
  std::vector<LegacyRun> runs = ParseEventFile(ReadWholeFile(event_file));
  if (runs.empty()) throw LegacyFileError(event_file + " holds no run with an event list");
  const fs::path file(event_file);
  std::string stem;
  std::string tag;
  if (SplitName(file.filename().string(), "Events", stem, tag)) {
    for (LegacyRun& run : runs) {
      run.inputs.header.session = stem + tag;
      // The participant is the name of the folder that holds Events; for a file lying elsewhere
      // the participant is left as parsed.
      if (file.parent_path().filename() == "Events") {
        run.inputs.header.participant = file.parent_path().parent_path().filename().string();
      }
    }
  }
  return runs;
}

LegacyRun ReadLastRun(const std::string& event_file) {
  // back() needs a run to exist, and ReadRuns throws rather than return an empty list.
  return std::move(ReadRuns(event_file).back());
}

namespace {

// "20240229-090503" from the run's date ("2024-02-29", the parameters report's) and start clock.
std::string StartStamp(const LegacyRun& run) {
  const std::string& text = run.inputs.header.date_time;
  const std::size_t space = text.find(' ');
  // ParseEventFile joins date and clock with a space, so no space means that the start clock is
  // missing.
  if (space == std::string::npos || run.start_clock.empty()) return {};
  std::string stamp;
  for (const char c : text.substr(0, space)) {
    if (c >= '0' && c <= '9') stamp += c;
  }
  std::string clock = run.start_clock.substr(0, run.start_clock.find('.'));
  // A one-digit hour has its colon at index 1; the added zero makes the clock six digits.
  if (clock.find(':') == 1) clock.insert(0, "0");
  stamp += "-";
  for (const char c : clock) {
    if (c >= '0' && c <= '9') stamp += c;
  }
  // Eight date digits, the dash and six clock digits make 15 characters. A missing date or a clock
  // of another shape gives another length and so an empty stamp, which callers treat as an unknown
  // start.
  return stamp.size() == 15 ? stamp : std::string();
}

// Returns the log's whole text if its start line names this run's clock, and nullopt if the file
// cannot be read or belongs to another run.
std::optional<std::string> LogIfOfRun(const fs::path& log, const LegacyRun& run) {
  std::string text;
  try {
    text = ReadWholeFile(log.string());
  } catch (const LegacyFileError&) {
    return std::nullopt;
  }
  // "Dual task session started at <date>, <clock>": the first line of every run's log.
  const std::string marker = "Dual task session started at ";
  const std::size_t at = text.find(marker);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t end = text.find_first_of("\r\n", at);
  const std::string line = text.substr(at, end == std::string::npos ? end : end - at);
  // The ", " in front matters: without it "9:05:03.042" would also match a log started at
  // 19:05:03.042.
  if (!line.ends_with(", " + run.start_clock)) return std::nullopt;
  return text;
}

}  // namespace

std::string OwnReportPathFor(const std::string& event_file, const LegacyRun& run) {
  const std::string latest = ReportPathFor(event_file);
  const std::string stamp = StartStamp(run);
  if (stamp.empty()) return latest;
  // ReportPathFor ends each of its paths in ".png", the four characters cut here: "abReport1.png"
  // becomes "abReport1-20240229-090503.png".
  return latest.substr(0, latest.size() - 4) + "-" + stamp + ".png";
}

// Looks for the run's own log first and falls back to the participant's latest one. Both go
// through LogIfOfRun, so a matching file name alone is not enough.
std::optional<std::string> SavedLogOfRun(const std::string& event_file, const LegacyRun& run) {
  const fs::path events_folder = fs::path(event_file).parent_path();
  if (events_folder.filename() != "Events" || run.start_clock.empty()) return std::nullopt;
  const fs::path user_folder = events_folder.parent_path();
  const std::string user = user_folder.filename().string();
  std::string stem;
  std::string tag;
  const std::string stamp = StartStamp(run);
  if (SplitName(fs::path(event_file).filename().string(), "Events", stem, tag) && !stamp.empty()) {
    // The date written beside the run is that of its writing: a run past midnight has its own
    // log under the day before, so the time of day finds it.
    const std::string prefix = stem + "DualTaskLog" + tag + "-";
    // From "20240229-090503" this takes "-090503", dash included, so the name must end in
    // "-090503.txt" whatever its date.
    const std::string suffix = stamp.substr(8) + ".txt";
    std::error_code error;
    // With the error code, a Logs folder that cannot be opened yields an empty listing instead of
    // an exception, and the search goes on to the latest log.
    for (const fs::directory_entry& entry : fs::directory_iterator(user_folder / "Logs", error)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(prefix) && name.ends_with(suffix)) {
        if (auto text = LogIfOfRun(entry.path(), run)) return text;
      }
    }
  }
  return LogIfOfRun(user_folder / "Logs" / (user + "DualTaskLog.txt"), run);
}

std::optional<TimingFacts> TimingFactsFromSavedLog(const std::string& event_file,
                                                   const LegacyRun& run) {
  const std::optional<std::string> text = SavedLogOfRun(event_file, run);
  if (!text) return std::nullopt;
  TimingFacts facts = TimingFactsFromLog(*text);
  // The painter prints this text under the counts, so a reader of the page can tell where they
  // came from.
  facts.source = "saved operator log";
  return facts;
}

bool IsSimulatedRunLog(std::string_view log_text) {
  // Searches the whole text, so the line counts wherever it stands in the log.
  return log_text.find(kSimulatedRunLogLine) != std::string_view::npos;
}

}  // namespace dualtask::report
