#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/host.h"
#include "recording/event_list.h"
#include "recording/post_run_outputs.h"
#include "recording/result_files.h"

namespace dualtask::journal {

// What a journal file holds, as far as it is intact.
struct Contents {
  bool readable = false;  // the mark and a header of this build's layout
  bool complete = false;  // the run's results were written (the 'Z' frame)
  ResultSources sources;  // parameters and the counters after the last journaled event
  std::vector<std::string> log_lines;
  std::unique_ptr<EventList> events;  // events 1..count as recorded
  Extended last_event_time = 0;
  std::vector<ResultFileRecord> written;  // the end's ledger, when the run ended but files failed
  std::string problem;                    // why it is not readable
};

Contents ReadJournal(const std::string& path);

// The journal files below the program folder: in "Journal" of the program folder and of each of
// its user folders, sorted by path.
std::vector<std::string> FindJournals(const std::string& program_folder);

// True while a running program writes the journal (it holds the journal's lock).
bool JournalInUse(const std::string& path);

// The journals below the program folder that no program is writing and whose run did not finish.
std::vector<std::string> UnfinishedJournals(const std::string& program_folder);

struct RecoveryOutcome {
  enum class Kind { Recovered, Failed, InUse, AlreadyComplete, Unreadable } kind;
  std::string summary;  // one line for the tool's output
};

// Writes the result files, the post-run outputs and the log of the journal's run, as the program
// would have for a run stopped at its last journaled event, below `program_folder` (where the
// journal was found), with the post-run outputs the program would have made (`outputs`). The saved
// log says that the run was recovered, when (`now`) and from which journal. When everything is on
// the disk the journal is marked complete and removed; otherwise it stays for another try. Boxes of
// the result files and the log go to `host`.
RecoveryOutcome RecoverJournal(const std::string& path, const std::string& program_folder,
                               DateTime now, Host* host, const std::vector<PostRunOutput>& outputs);

// The words a program start uses for unfinished runs; empty when there are none.
std::string UnfinishedRunsNotice(const std::vector<std::string>& journals);

}  // namespace dualtask::journal
