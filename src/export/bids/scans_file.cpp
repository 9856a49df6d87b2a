/*
 * Keeps the table of runs and their start times. AddScansRow turns the start into text, then
 * either creates the table with its header and this row or appends the row to the existing table.
 * A run is recognised by its first cell, so a repeated call finds its row and adds nothing.
 */
#include "export/bids/scans_file.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "export/bids/dataset_files.h"
#include "export/bids/text_cells.h"

namespace dualtask::bids {
namespace {

// Year, month and day of a count of days since 1970-01-01 (proleptic Gregorian calendar).
void CivilFromDays(int64_t days, int64_t& year, int& month, int& day) {
  // Counts from 1 March of year 0, which puts the leap day at the end of the shifted year.
  days += 719468;
  // Rounds down for negative counts too: day -1 belongs to era -1, not era 0.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t day_of_era = days - era * 146097;
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t shifted_month = (5 * day_of_year + 2) / 153;
  day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  // Shifted months 10 and 11 are January and February, which belong to the next calendar year.
  year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
}

}  // namespace

std::string AcquisitionTimeText(DateTime when) {
  if (!std::isfinite(when) || when < -693593 || when > 2958466) return {};
  // Milliseconds since the date-time's origin, rounded as the lab's files round clock times.
  const auto total_ms = static_cast<int64_t>(std::llround(when * 86400000.0));
  int64_t days = total_ms / 86400000;
  int64_t ms = total_ms % 86400000;
  // Keeps the time of day positive: -0.25 gives day 0 and -21600000 ms, which becomes day -1 and
  // 64800000 ms, or 18:00.
  if (ms < 0) {
    ms += 86400000;
    --days;
  }
  int64_t year = 0;
  int month = 0;
  int day = 0;
  CivilFromDays(days - 25569, year, month, day);  // day 25569 is 1970-01-01
  // The first range check lets 2958466 through, which is 1 January 10000.
  if (year < 1 || year > 9999) return {};
  char text[40];
  std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02lld:%02lld:%02lld.%03lld000",
                static_cast<long long>(year), month, day, static_cast<long long>(ms / 3600000),
                static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
                static_cast<long long>(ms % 1000));
  return text;
}

bool AddScansRow(const std::string& folder, std::string_view prefix, std::string_view beh_file,
                 DateTime start) {
  const std::string path = folder + std::string(prefix) + "_scans.tsv";
  const std::string time = start == 0 ? std::string() : AcquisitionTimeText(start);
  const std::string row = std::string(beh_file) + "\t" + CellText(time) + "\n";
  std::error_code error;
  // Falls through to appending when the file exists or could not be created.
  if (!std::filesystem::exists(path, error) && WriteNewFile(path, "filename\tacq_time\n" + row)) {
    return true;
  }
  // A run completed after its export was cut off may have its row already.
  {
    std::ifstream in(path, std::ios::binary);
    // The tab makes the whole cell match, not just the beginning of a longer name.
    const std::string lead = std::string(beh_file) + "\t";
    for (std::string line; std::getline(in, line);) {
      if (line.compare(0, lead.size(), lead) == 0) return true;
    }
  }
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << row;
  // Flushed first, so that a failed write shows in the stream state returned.
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace dualtask::bids
