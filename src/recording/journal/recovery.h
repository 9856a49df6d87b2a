#pragma once

#include <string>
#include <vector>

#include "core/host.h"
#include "recording/event_list.h"
#include "recording/journal/journal_reader.h"
#include "recording/post_run_outputs.h"
#include "recording/result_files.h"

namespace dualtask::journal {

// The journals below the program folder: in "Journal" of the program folder and of each of
// its user folders, sorted by path.
std::vector<std::string> FindJournals(const std::string& program_folder);

// True while a running program writes the journal (it holds the journal's lock).
bool JournalInUse(const std::string& path);

// Whether the journal's last frame is the mark of its run's results on the disk. Only its last
// bytes are read: a program's start never waits for a journal, however large or damaged.
bool EndsComplete(const std::string& path);

// The journals below the program folder that no program is writing and that do not end complete.
// Each costs a lock and a read of its last bytes; none is parsed.
std::vector<std::string> UnfinishedJournals(const std::string& program_folder);

struct RecoveryOutcome {
  enum class Kind {
    Recovered,        // every output is on the disk; the journal is gone
    Damaged,          // every intact event is on the disk; the journal is kept as ".damaged"
    Failed,           // not every output could be written; the journal stays for another try
    InUse,            // a running program writes it
    AlreadyComplete,  // its run's results were written; only its removal had been cut short
    Unreadable,       // refused: nothing was written or touched
  } kind;
  std::string summary;  // one line for the tool's output
  // The run's facts for the store it was started with (Recovered, Damaged): its store (empty for
  // an operator start or a journal of an earlier build), its start, its scores.
  std::string store{};
  std::string start{};
  int32_t score = 0;
  int32_t nominal_score = 0;
};

// Writes what the journal's run is missing of its result files, its post-run outputs and its log,
// as the program would have for a run stopped at its last journaled event, below
// `program_folder` (where the journal was found). Outputs that the run's end completed, or that a
// file already holds whole after where the run's block began, are left as they are; a block the
// end left cut short is written anew. Only the run's own files in its participant's folder are
// written or cut back. The saved log says that the run was recovered, when (`now`), from which
// journal, what was written and what was found already written, and what the journal's damage
// cost. The post-run outputs are those the program would have made (`outputs`). Boxes of the files
// and the log go to `host`.
RecoveryOutcome RecoverJournal(const std::string& path, const std::string& program_folder,
                               DateTime now, Host* host, const std::vector<PostRunOutput>& outputs);

// The order in which `journals` are recovered so that each run goes to its own place: first the
// runs whose end had begun writing (their blocks end the files, cut short perhaps, and are
// completed where they are before anything is added after them), then the others in the order of
// their starts, each appended after what the files hold.
std::vector<std::string> RecoveryOrder(std::vector<std::string> journals);

// The words a program start uses for unfinished runs; empty when there are none.
std::string UnfinishedRunsNotice(const std::vector<std::string>& journals);

}  // namespace dualtask::journal
