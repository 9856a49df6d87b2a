/*
 * Keeps the table that lists a participant's runs by start time and links each one to its block in
 * the lab's result files. A start time is turned into calendar text, set into a row of named cells
 * and added to the table, with a sidecar describing the columns written beside a new table. A
 * separate count of parameter headings tells how many runs a result file holds.
 */
#include "export/bids/scans_file.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "export/bids/dataset_files.h"
#include "export/bids/header_rows.h"
#include "export/bids/json_text.h"
#include "export/bids/sidecar_column.h"
#include "export/bids/text_cells.h"

namespace dualtask::bids {
namespace {

// Year, month and day of a count of days since 1970-01-01 (proleptic Gregorian calendar).
void CivilFromDays(int64_t days, int64_t& year, int& month, int& day) {
  // Moves day 0 to 1 March of year 0, so that the leap day ends each counted year and the
  // arithmetic needs no leap test. For 2024-02-29, 19782 becomes 739250: era 5, day of era 8765,
  // year of era 23, day of year 365, shifted month 11. That gives day 29, month 2 and, since
  // January and February belong to the next calendar year, 2024.
  days += 719468;
  // Division truncates toward zero, so negative days are shifted first to round down; this keeps
  // day_of_era within 0..146096.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t day_of_era = days - era * 146097;
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t shifted_month = (5 * day_of_year + 2) / 153;
  day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
}

}  // namespace

std::string AcquisitionTimeText(DateTime when) {
  // Checked before the conversion, since llround has no defined result for NaN or huge values. The
  // upper bound itself is 10000-01-01, which the year check below turns away, as it does a last
  // instant of 9999 rounded up.
  if (!std::isfinite(when) || when < -693593 || when > 2958466) return {};
  // Milliseconds since the date-time's origin, rounded as the lab's files round clock times.
  const auto total_ms = static_cast<int64_t>(std::llround(when * 86400000.0));
  int64_t days = total_ms / 86400000;
  int64_t ms = total_ms % 86400000;
  // Borrows a day so the time of day is not negative: -0.25 becomes day -1 with 64800000 ms, which
  // is 1899-12-29 at 18:00.
  if (ms < 0) {
    ms += 86400000;
    --days;
  }
  int64_t year = 0;
  int month = 0;
  int day = 0;
  CivilFromDays(days - 25569, year, month, day);  // day 25569 is 1970-01-01
  if (year < 1 || year > 9999) return {};
  char text[40];
  // The clock gives milliseconds; the literal 000 pads them to six decimals.
  std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02lld:%02lld:%02lld.%03lld000",
                static_cast<long long>(year), month, day, static_cast<long long>(ms / 3600000),
                static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
                static_cast<long long>(ms % 1000));
  return text;
}

namespace {

std::string ScansSidecar() {
  JsonValue d = JsonValue::MakeObject();
  d.Add("filename", Column("File name", "The run's trial table, relative to this folder."));
  d.Add("acq_time", Column("Acquisition time", "When the run started (the computer's clock)."));
  JsonValue& simulated = d.Add("simulated", Column("Simulated",
                                                   "Whether a person or a simulated participant "
                                                   "(dualtask-sim) played the run."));
  JsonValue levels = JsonValue::MakeObject();
  levels.Add("yes", "a simulated participant, not a person");
  levels.Add("no", "a person");
  simulated.Add("Levels", levels);
  d.Add("legacy_run", Column("Run number",
                             "The program's run number, the \"QAV index\" of the "
                             "lab's result files (0: none given)."));
  d.Add("legacy_stem", Column("Result file stem",
                              "The lab's result files of the run are named <stem>Track<tag>"
                              ".txt, <stem>Mem<tag>.txt and so on below the user's folder."));
  d.Add("legacy_tag", Column("Result file tag",
                             "The end of those names (\"DL\" when the scores "
                             "were shown); n/a: none."));
  d.Add("legacy_block",
        Column("Block in the result files",
               "The run's block in those files, counting from 1: a repeated run is appended to "
               "the same files; n/a: not known."));
  return d.Text();
}

}  // namespace

bool AddScansRow(const std::string& folder, std::string_view prefix, const ScansEntry& entry) {
  const std::string path = folder + std::string(prefix) + "_scans.tsv";
  // Zero stands for an unknown start and would otherwise be written as a real time in 1899.
  const std::string time = entry.start == 0 ? std::string() : AcquisitionTimeText(entry.start);
  // These names must match the keys in ScansSidecar, which describes the same columns.
  const NamedCells row = {
      {"filename", entry.beh_file},
      {"acq_time", CellText(time)},
      {"simulated", entry.simulated ? "yes" : "no"},
      {"legacy_run", std::to_string(entry.legacy_run)},
      {"legacy_stem", CellText(entry.legacy_stem)},
      {"legacy_tag", CellText(entry.legacy_tag)},
      {"legacy_block",
       entry.legacy_block > 0 ? std::to_string(entry.legacy_block) : std::string(kMissing)},
  };
  const std::string sidecar = folder + std::string(prefix) + "_scans.json";
  std::error_code error;
  // The sidecar goes first: were the table written first and the export cut off, the next call
  // would find the table and skip the sidecar. A failed sidecar does not change the result, which
  // is that of the row alone.
  if (!std::filesystem::exists(path, error) && !std::filesystem::exists(sidecar, error)) {
    WriteNewFile(sidecar, ScansSidecar());
  }
  // Rows in the order of the runs' starts: a run recovered after a later one was exported goes
  // before it.
  return AddRowByHeader(path, row, "acq_time");
}

int32_t ResultFileBlocks(const std::string& path) {
  // Only a regular file is read: a result file's name may point at a device (a full disk is
  // tested with /dev/full), whose endless bytes would be read into one line.
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return 0;
  std::ifstream in(path, std::ios::binary);
  int32_t blocks = 0;
  for (std::string line; std::getline(in, line);) {
    // The file is read in binary, so a CRLF line keeps its carriage return; both endings are
    // accepted. The whole line must match, so the word inside a longer line is not counted.
    if (line == "Parameters.\r" || line == "Parameters.") ++blocks;
  }
  return blocks;
}

}  // namespace dualtask::bids
