#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace dualtask {

class RunJournal;
struct ResultFilesLedger;
struct ResultSources;
class TForm1;

// Ties a real run to its journal: opens it in the participant's folder before the first event,
// hands it every recorded event and the operator log's lines, and at the run's end completes it
// or keeps it for dualtask-recover. A run whose journal cannot be made still runs; the operator is
// told in the log and on standard error. Without an open journal every call does nothing.
class RunJournalLink {
 public:
  RunJournalLink();
  // A run cut off here keeps its journal on the disk, for dualtask-recover.
  ~RunJournalLink();
  RunJournalLink(const RunJournalLink&) = delete;
  RunJournalLink& operator=(const RunJournalLink&) = delete;

  // The real run begins: its journal goes to the participant's Journal/ folder below
  // sources.program_folder.
  void Start(const ResultSources& sources);
  // Main thread, on the timer's path: the event just recorded, with the session's counters and
  // score as they stand after it. Nothing is computed without an open journal (the exercise run).
  void PublishLastEvent(const TForm1& form);
  // The run has ended: everything recorded goes to the disk before the result files are begun,
  // so that a crash while they are written still leaves the whole run to recover.
  void Finish();
  // The run's results are on the disk (or not): the journal is completed, or kept with the
  // ledger of what was written.
  void End(bool results_on_disk, const ResultFilesLedger& ledger);

 private:
  void Close();

  std::unique_ptr<RunJournal> journal_;
};

}  // namespace dualtask
