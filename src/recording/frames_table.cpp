/*
 * Turns a run's frame rows into tab-separated text and a JSON description of its columns, and puts
 * both on the disk among the run's logs. WriteFramesTableOutput drives this: it makes the folders,
 * takes the path from FramesTableName, builds each text in memory and hands it to WriteWholeFile,
 * the table before the sidecar. The text builders touch no files. A failed write travels up as
 * false with the reason in errno, so nothing may disturb errno before it is reported.
 */
#include "recording/frames_table.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "core/json_string.h"
#include "core/log.h"
#include "core/presentation_flags.h"
#include "core/standard_error.h"
#include "recording/disk_sync.h"
#include "recording/run_names.h"

namespace dualtask {

namespace {

void AppendSeconds(std::string& out, double seconds) {
  char text[48];
  const int n = std::snprintf(text, sizeof text, "%.6f", seconds);
  out.append(text, static_cast<std::size_t>(n));
}

// Splits the nanoseconds with integer arithmetic, so a large clock value loses no digits to a
// double; what is below a microsecond is cut off, not rounded. The zero padding keeps the fraction
// at six places: 5000042999 ns gives 5 and 42999 / 1000 = 42, written as 5.000042.
void AppendNs(std::string& out, uint64_t ns) {
  char text[48];
  const int n = std::snprintf(text, sizeof text, "%" PRIu64 ".%06" PRIu64, ns / 1'000'000'000,
                              ns % 1'000'000'000 / 1000);
  out.append(text, static_cast<std::size_t>(n));
}

constexpr const char* kMissing = "n/a";

}  // namespace

std::string FramesTableText(const std::vector<FrameRow>& rows) {
  std::string text;
  text.reserve(64 + rows.size() * 96);
  for (const char* column : kFramesTableColumns) {
    // Empty text marks the first column, so tabs go between the names and not before them.
    if (!text.empty()) text += '\t';
    text += column;
  }
  text += '\n';
  for (const FrameRow& r : rows) {
    // Both branches must fill the same three columns, or the rest of the row shifts against the
    // header; the second test of presented below does the same for mode, refreshes_late and
    // handed_over.
    if (r.presented) {
      text += std::to_string(r.serial);
      text += '\t' + FrameChangeNames(r.changes) + '\t';
      text += std::to_string(r.target_msc);
    } else {
      text += kMissing;
      text += "\trefresh\t";
      text += kMissing;
    }
    text += '\t' + std::to_string(r.msc) + '\t';
    AppendNs(text, r.ust_ns);
    text += '\t';
    if (r.presented) {
      text += FrameModeName(r.mode);
      text += '\t' + std::to_string(r.refreshes_late) + '\t';
      AppendNs(text, r.handed_over_ns);
    } else {
      text += kMissing;
      text += '\t';
      text += kMissing;
      text += '\t';
      text += kMissing;
    }
    text += '\t';
    AppendSeconds(text, r.run_s);
    text += '\t';
    // Tests whether the row carries flags, not whether one of them is set, and does so apart from
    // presented: a presented frame without them gets n/a too.
    text += r.presentation_flags ? PresentationFlagNames(*r.presentation_flags, ",") : kMissing;
    text += '\n';
  }
  return text;
}

std::string FramesSidecarText(const std::string& what, uint64_t not_kept) {
  struct Column {
    const char* name;
    const char* description;
    const char* units;
  };
  // The names repeat kFramesTableColumns by hand, so a column added, renamed or moved there needs
  // the same change here. Null units leave the Units key out.
  static constexpr Column kColumns[] = {
      {"serial", "The frame's serial number as it was handed to the display server.", nullptr},
      {"changed",
       "What the frame changed of the picture before it, comma-separated: probe_on, probe_off, "
       "cursor (a tracking step), feedback_on, feedback_off, banner, score_bar, layout "
       "(boundaries or marks), first (the first frame shown), again (the same picture after the "
       "window was exposed), test_square (the timing check's corner square); refresh for a "
       "refresh event of a back end that presents no frames.",
       nullptr},
      {"target_msc",
       "The refresh (the display's vblank counter) the frame was meant for: the one after the "
       "refresh going on when it was handed over.",
       nullptr},
      {"msc", "The refresh its completion reported (for a refresh event: the refresh's number).",
       nullptr},
      {"ust",
       "The completion's time stamp (for a refresh event: the refresh's start), on "
       "CLOCK_MONOTONIC.",
       "s"},
      {"mode",
       "How the frame completed: copy, flip, suboptimal copy, or skip (replaced by a later frame "
       "before it was shown).",
       nullptr},
      {"refreshes_late",
       "Refreshes between the one it was meant for and the one it was shown at; 0 for a skipped "
       "frame.",
       nullptr},
      {"handed_over", "When the frame was handed to the display server, on CLOCK_MONOTONIC.", "s"},
      {"run_time",
       "The completion on the run's clock (seconds from the run's start, the clock of the event "
       "file and the dataset): a presented probe's onset there is its frame's run_time.",
       "s"},
      {"presentation_flags",
       "For a frame a Wayland compositor presented, its presentation feedback's flags, "
       "comma-separated: vsync (shown at a vertical blank), hw_clock (the time is the display "
       "hardware's clock), hw_completion (the hardware reported the completion), zero_copy (the "
       "frame's buffer was scanned out as it was), or none; the time is the monitor's only with "
       "vsync, hw_clock and hw_completion. n/a for frames an X server presented, for refresh "
       "events and for frames the compositor discarded (mode skip).",
       nullptr},
  };
  std::string text =
      "{\n  \"Description\": " +
      JsonString("Every frame of " + what + " that completed, in the order they were handed over.");
  if (not_kept > 0) {
    text += ",\n  \"FramesNotListed\": " + std::to_string(not_kept);
  }
  for (const Column& c : kColumns) {
    // Each entry brings its own leading comma, which works because Description is always written
    // first.
    text += ",\n  " + JsonString(c.name) + ": {\n    \"Description\": " + JsonString(c.description);
    if (c.units != nullptr) text += ",\n    \"Units\": " + JsonString(c.units);
    text += "\n  }";
  }
  text += "\n}\n";
  return text;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  // The bytes go to a neighbour in the same folder first, because rename then swaps it in as one
  // step: whoever opens path finds the old content or the new, not a half-written file.
  const std::string partial = path + ".partial";
  const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // An interrupted call is simply repeated. A short write is no failure either: done advances
    // and the loop sends the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Kept aside because close and unlink may overwrite errno, which the caller turns into the
      // reason it reports.
      const int error = errno;
      ::close(fd);
      ::unlink(partial.c_str());
      errno = error;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  // With disk syncs on, the data has to reach the disk before the rename, or a power cut could
  // leave the final name on incomplete content. The result of close counts as well, since some
  // file systems report a write error only there.
  if ((DiskSyncsOn() && ::fdatasync(fd) != 0) || ::close(fd) != 0) {
    const int error = errno;
    ::unlink(partial.c_str());
    errno = error;
    return false;
  }
  if (::rename(partial.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(partial.c_str());
    errno = error;
    return false;
  }
  const std::size_t slash = path.rfind('/');
  // The rename itself lasts through a power cut only once the folder is synced. A false from here
  // differs from the earlier ones: the new file already stands under its final name. A path
  // without a slash skips this step.
  return !DiskSyncsOn() || slash == std::string::npos || SyncFolder(path.substr(0, slash + 1));
}

// The result is relative to the program folder and must end in ".tsv", because
// WriteFramesTableOutput cuts off four characters to name the sidecar. An empty user id drops the
// user's folder and leaves "Logs/" at the front.
std::string FramesTableName(const ResultSources& sources) {
  const std::string user = sources.user_id.empty() ? std::string() : sources.user_id + "/";
  // Like the run's own log and report: named after its start, so no later run replaces it.
  const std::string stamp = RunStartStamp(sources);
  return user + "Logs/" + ResultFileStem(sources) + "Frames" + sources.score_tag +
         (stamp.empty() ? "" : "-" + stamp) + ".tsv";
}

bool HasFramesTable(const ResultSources& sources) {
  return !sources.presented.frames.empty();
}

bool WriteFramesTableOutput(const ResultSources& sources, OutputProgress& progress) {
  // A run without frame rows returns true, as there was nothing to fail at.
  if (!HasFramesTable(sources)) return true;
  const std::string user_folder = sources.user_id.empty()
                                      ? sources.program_folder
                                      : EnsureSubfolder(sources.program_folder, sources.user_id);
  const std::string logs =
      user_folder.empty() ? std::string() : EnsureSubfolder(user_folder, "Logs");
  const std::string name = FramesTableName(sources);
  // Joined without a separator, so program_folder has to end with a slash. The folders made above
  // must be the ones FramesTableName spells out, since logs serves only to show whether they could
  // be made.
  const std::string table = sources.program_folder + name;
  const std::string sidecar = table.substr(0, table.size() - 4) + ".json";
  const auto failed = [&](const std::string& path) {
    const std::string line =
        "The frames table could not be written: " + path + ": " + SystemReason(errno) + ".";
    AddLogLine(line);
    TellStandardError(line);
    return false;
  };
  if (logs.empty()) return failed(sources.program_folder + name);
  if (!WriteWholeFile(table, FramesTableText(sources.presented.frames))) return failed(table);
  // Told only after the file is complete, and with the name relative to the program folder. If the
  // sidecar then fails, the table stays on the disk and has already been announced.
  if (progress.wrote) progress.wrote(name);
  if (!WriteWholeFile(sidecar, FramesSidecarText("the run's participant window",
                                                 sources.presented.frames_not_kept))) {
    return failed(sidecar);
  }
  if (progress.wrote) progress.wrote(name.substr(0, name.size() - 4) + ".json");
  return true;
}

}  // namespace dualtask
