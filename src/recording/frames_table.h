#pragma once

// A run's frames table: one tab-separated row per frame of the participant's window that
// completed, beside the run's log in the participant's Logs folder, and a short JSON sidecar that
// describes its columns. A lab checks a run against a photodiode or an EEG recording with it, or
// sees which frames came late. The timing check writes the same columns for its own frames.

#include <string>
#include <vector>

#include "recording/frame_rows.h"
#include "recording/post_run_outputs.h"
#include "recording/result_files.h"

namespace dualtask {

// The columns, in order.
inline constexpr const char* kFramesTableColumns[] = {
    "serial", "changed",        "target_msc",  "msc",      "ust",
    "mode",   "refreshes_late", "handed_over", "run_time", "presentation_flags"};

// The table's text: the header row, then one row per frame ("n/a" where a refresh event of a back
// end that presents nothing has no value, and for the presentation flags of a frame no compositor
// reported). Lines end in "\n".
std::string FramesTableText(const std::vector<FrameRow>& rows);
// The sidecar's text. `what`: whose frames ("the run's participant window", "the timing check's
// test picture"); `not_kept`: frames that completed beyond the table's room.
std::string FramesSidecarText(const std::string& what, uint64_t not_kept);

// Writes `bytes` to `path` whole (a file of that name is replaced only once the new one is on the
// disk); false with errno set when it cannot.
bool WriteWholeFile(const std::string& path, const std::string& bytes);

// Below the program folder: <user>/Logs/<stem>Frames<tag>-<run start stamp>.tsv (the run's own
// log's stamp; none when the events hold no start), and its sidecar (.json).
std::string FramesTableName(const ResultSources& sources);

// The post-run output: the table of a run whose frames were presented (nothing for another run).
// False, with a line in the log and on standard error, when a file cannot be written.
bool WriteFramesTableOutput(const ResultSources& sources, OutputProgress& progress);
// Whether the run has a frames table at all: only a run whose frames were presented.
bool HasFramesTable(const ResultSources& sources);

}  // namespace dualtask
