/*
 * Builds the start stamp that names a run's own log and report, and finds later runs by reading
 * such stamps back out of file names. StampOf and IsStamp must agree on one fixed-width form,
 * since LaterRunIn locates the stamp by counting back from the name's end and compares it as text.
 */
#include "recording/run_names.h"

#include <filesystem>
#include <system_error>

#include "recording/number_format.h"

namespace dualtask {

namespace {

constexpr std::size_t kStampSize = 15;  // YYYYMMDD-HHMMSS

bool IsStamp(std::string_view text) {
  if (text.size() != kStampSize || text[8] != '-') return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i != 8 && (text[i] < '0' || text[i] > '9')) return false;
  }
  return true;
}

}  // namespace

std::string StampOf(DateTime when) {
  // Whole seconds, the fraction dropped: 32407999 ms gives 32407, which splits below into 9, 0 and
  // 7, written "090007".
  const uint32_t seconds = SplitDateTime(when).milliseconds / 1000;
  std::string stamp = FormatDate(when, "%Y%m%d") + "-";
  for (const uint32_t part : {seconds / 3600, seconds / 60 % 60, seconds % 60}) {
    stamp += static_cast<char>('0' + part / 10);
    stamp += static_cast<char>('0' + part % 10);
  }
  return stamp;
}

std::string RunStartStamp(const ResultSources& sources) {
  if (sources.events == nullptr) return {};
  // Records count from 1, and the first 'S' event decides.
  for (uint32_t k = 1; k <= sources.events->count; ++k) {
    const EventRecord& e = sources.events->records[k];
    if (e.kind == 'S') return StampOf(e.wall.wall_clock);
  }
  return {};
}

std::string RunLogFileName(const ResultSources& sources, const std::string& stamp) {
  return ResultFileStem(sources) + "DualTaskLog" + sources.score_tag + "-" + stamp + ".txt";
}

std::string RunReportStem(const ResultSources& sources, const std::string& stamp) {
  return ResultFileStem(sources) + "Report" + sources.score_tag + "-" + stamp;
}

bool LaterRunIn(const std::string& folder, std::string_view kind, std::string_view extension,
                const std::string& stamp) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    // Dash, stamp and extension: 20 characters for ".txt". The size check below keeps the
    // subtraction for `dash` from wrapping and leaves at least one character of head.
    const std::size_t tail = 1 + kStampSize + extension.size();
    if (name.size() <= tail || name.compare(name.size() - extension.size(), std::string::npos,
                                            extension.data(), extension.size()) != 0) {
      continue;
    }
    const std::size_t dash = name.size() - tail;
    const std::string_view other = std::string_view(name).substr(dash + 1, kStampSize);
    if (name[dash] != '-' || !IsStamp(other)) continue;
    const std::string_view head = std::string_view(name).substr(0, dash);
    // A log has the kind inside its name (after the stem, before the tag); a report ends in it.
    const bool same_kind =
        kind == "DualTaskLog" ? head.find(kind) != std::string_view::npos : head == kind;
    // Fixed-width digits make text order time order; an equal stamp is not later.
    if (same_kind && other > stamp) return true;
  }
  return false;
}

}  // namespace dualtask
