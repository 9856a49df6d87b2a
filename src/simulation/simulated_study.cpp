/*
 * Decides whether simulated sessions may go into a folder, writes the description of the dataset
 * there, and turns calendar times into date-times. A typed start and the computer's clock go
 * through the same day count, so the two are on one scale. A date-time counts days from the end of
 * 1899, with the time of day as the fraction.
 */
#include "simulation/simulated_study.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "core/build_version.h"
#include "export/bids/dataset_files.h"
#include "report/folder_runs.h"

namespace dualtask::simulation {
namespace {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t year, int month, int day) {
  // Years are counted from March, which puts the leap day last, and the days are summed in
  // 400-year eras of 146097 days. For 1970-01-01 that is year 1969, so era 4, year of era 369 and
  // day 306: 584388 + 135080 - 719468 = 0.
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

// Day 0 is 1899-12-30, so 1970-01-01T12:00 becomes 25569.5.
constexpr double kDaysFrom1899To1970 = 25569;

std::string HomeWithSlash(const std::string& home) {
  if (home.empty()) return "./";
  return home.back() == '/' ? home : home + "/";
}

}  // namespace

std::optional<std::string> MixRefusal(const SimulationSettings& settings) {
  if (settings.mix) return std::nullopt;
  const report::FolderRuns runs = report::CountFolderRuns(settings.home);
  if (runs.real == 0) return std::nullopt;
  return settings.home + " holds " + std::to_string(runs.real) + " run" +
         (runs.real == 1 ? "" : "s") +
         " of real participants: simulated data go into a folder of their own (--home), or "
         "into this one with --mix";
}

bool DescribeSimulatedDataset(const SimulationSettings& settings,
                              const std::vector<std::string>& arguments) {
  // The folder is where the dataset is: the same call into another folder describes the same data.
  std::string call = "dualtask-sim";
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // "--home DIR" is two arguments, so its value is skipped as well; "--home=DIR" is one.
    if (arguments[i] == "--home") {
      ++i;
    } else if (!arguments[i].starts_with("--home=")) {
      call += " " + arguments[i];
    }
  }
  bids::DatasetIdentity identity;
  identity.program_version = ProgramBuild();
  identity.simulation = "seed " + std::to_string(settings.seed) + ", called as \"" + call + "\".";
  const std::string root = HomeWithSlash(settings.home) + "bids/";
  std::error_code error;
  std::filesystem::create_directories(root, error);
  return !error && bids::EnsureDatasetFiles(root, identity);
}

std::optional<DateTime> ParseStartTime(const std::string& text) {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  char separator = 0;
  int used = 0;
  // The first %n notes where the minutes end, and the second overwrites it only when seconds were
  // read. "2024-01-01T09:00" gives 6 fields with all 16 characters used; a trailing ":" or other
  // text leaves used short of the size and is refused.
  const int fields = std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d%n:%2d%n", &year, &month, &day,
                                 &separator, &hour, &minute, &used, &second, &used);
  if (fields < 6 || static_cast<std::size_t>(used) != text.size()) return std::nullopt;
  if ((separator != 'T' && separator != ' ') || month < 1 || month > 12 || day < 1 || day > 31 ||
      hour > 23 || minute > 59 || second > 59 || hour < 0 || minute < 0 || second < 0) {
    return std::nullopt;
  }
  return static_cast<double>(DaysFromCivil(year, month, day)) + kDaysFrom1899To1970 +
         (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

DateTime LocalClockNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  // std::tm stops at whole seconds, so the milliseconds come from the clock itself.
  const double milliseconds = static_cast<double>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  return static_cast<double>(DaysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday)) +
         kDaysFrom1899To1970 +
         (local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + milliseconds / 1000) /
             86400.0;
}

}  // namespace dualtask::simulation
