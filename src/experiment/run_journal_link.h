#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "recording/journal/journal_room.h"
#include "recording/onset_observer.h"
#include "recording/post_run_outputs.h"
#include "recording/result_files.h"
#include "recording/run_counters.h"

namespace dualtask {

struct EventList;

namespace journal {
class RunJournal;
}  // namespace journal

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

  // Before the real run's participant begins: the journal's room is taken in the participant's
  // Journal/ folder and held until Start. Returns why it cannot be (the run must not begin);
  // empty when it is held, or the file system reserves no room.
  std::string ReserveRoom(const ResultSources& sources);
  // A session that ends before its run gives the room back, with the folders made for it.
  void ReleaseRoom();
  // The real run begins: its journal goes to the participant's Journal/ folder below
  // sources.program_folder, into the room reserved for it. The markers `onsets` sends (none: no
  // markers) are journaled too.
  void Start(const ResultSources& sources, OnsetObserver* onsets = nullptr);
  // A journal is open: the events recorded go to it. The exercise run has none, and its events
  // need no counters computed.
  bool Open() const { return journal_ != nullptr; }
  // Main thread, on the timer's path: the event just recorded (the list's last), with the
  // session's counters and score as they stand after it.
  void PublishLastEvent(const EventList& events, const RunCounters& counters);
  // The run has ended: everything recorded goes to the disk before the result files are begun,
  // so that a crash while they are written still leaves the whole run to recover.
  void Finish();
  // The run's end is about to write its outputs (after Finish): the journal learns what they are
  // and where each file's block goes. The ledger returned tells the journal of each result file
  // as it is completed; hand it to WriteResultFiles. `outputs`: the post-run outputs to be made.
  ResultFilesLedger BeginOutputs(const ResultSources& sources,
                                 const std::vector<PostRunOutput>& outputs);
  // What WritePostRunOutputs is to tell the journal: the place each output takes (recorded before
  // it is taken) and each output once it is complete.
  PostRunObserver PostRunOutputsObserver();
  // An output made after the result files is complete (PostRunOutput::name).
  void OutputComplete(std::string_view name);
  // The run's log is saved at `path`, a file of the run's below sources.program_folder.
  void LogSaved(const ResultSources& sources, const std::string& path);
  // The run's results are on the disk (or not): the journal is completed, or kept with what it
  // says was completed.
  void End(bool results_on_disk);

  // Tests: called as each output of the run's end is complete ("written", before the journal
  // records it) and once the journal has it ("recorded"), with the output's journal name; as a
  // post-run output's place is recorded ("taking", "NAME PLACE") and as each of its files is
  // complete ("file", its path below the output's folder). A test stops the program there to play
  // a kill between two of them.
  using OutputHook = std::function<void(std::string_view stage, std::string_view name)>;
  static void SetOutputHookForTesting(OutputHook hook);

 private:
  void Close();
  void Completed(const std::string& name, uint64_t start_size, uint64_t end_size, uint32_t crc);

  std::unique_ptr<journal::RunJournal> journal_;
  journal::JournalRoom room_;
  std::vector<std::string> room_folders_made_;  // innermost last
  std::shared_ptr<MarkerFeed> markers_;
  std::string program_folder_;  // of the outputs begun
};

}  // namespace dualtask
