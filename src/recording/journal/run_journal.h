#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "recording/event_list.h"
#include "recording/journal/journal_format.h"
#include "recording/journal/journal_room.h"
#include "recording/result_files.h"

namespace dualtask::journal {

// The journal of a real run: every recorded event, with the counters after it, and the run's
// parameters and log lines go to a file in the participant's folder while the run goes on, so that
// a crash, a kill or a power cut costs at most the last fraction of a second. The timer's handlers
// only copy each event into a ring that was allocated at the run's start: no allocation, no lock
// and no system call. A writer thread empties the ring a few times a second, appends what it took
// and hands it to the disk (fdatasync) each time. The writer holds an exclusive lock on the file
// for the journal's life, so a recovery never takes a running program's journal for an
// unfinished one.
class RunJournal {
 public:
  // How often the writer wakes and hands what it wrote to the disk: no event waits longer than
  // this plus one sync before it is on the disk. A session that records faster than real time
  // (headless) wakes the writer sooner, by the ring's backlog; those batches are written at once
  // and synced with the next one that is due, so the syncs keep the pace of the clock on the
  // wall, not of the events. A real run never gets that far ahead of its writer, and every one of
  // its batches is synced.
  static constexpr std::chrono::milliseconds kWritePeriod{200};

  // Creates the journal at `path` (its folder must exist) with the run's parameters and the log's
  // lines so far, and starts the writer. Throws std::runtime_error naming the path and the
  // system's reason when the file cannot be made. With a `room` taken in the same folder before
  // the run, the journal is that file; otherwise it takes its room now (room_note() says when it
  // could not).
  RunJournal(const std::string& path, const ResultSources& parameters,
             const std::vector<std::string>& log_lines, JournalRoom* room = nullptr);
  // Stops the writer. A journal that was not completed stays on the disk for recovery.
  ~RunJournal();
  RunJournal(const RunJournal&) = delete;
  RunJournal& operator=(const RunJournal&) = delete;

  // Main thread, on the timer's path: event `number` was recorded and the counters are those after
  // it. A number that is not past the last one published (a full list rewriting its last slot) is
  // left out.
  void Publish(uint16_t number, const EventRecord& record, const RunCounters& counters);
  // Main thread: a line added to the operator log during the run.
  void AddLogLine(std::string_view line);
  // Main thread, before the run's first event: the markers sent to a recorder during the run go
  // to the journal as they settle, with the session's exercise run before it.
  void FollowMarkers(std::shared_ptr<MarkerFeed> feed);

  // Writes everything published, syncs it and stops the writer; false when anything of the run is
  // not in the journal on the disk (failure() says why). The journal stays open and locked.
  bool Finish();
  // The run's results are safely on the disk: marks the journal complete and removes it (and its
  // folder when that is left empty). False when that failed; the journal then stays and a
  // recovery finds it complete.
  bool Complete();
  // After Finish, before BeginOutputs: the run's presented probe onsets, which its outputs are
  // made from (nothing when its frames were not presented).
  void RecordPresented(const PresentedOnsets& onsets);
  // After Finish: the run's end is about to write these outputs. On the disk before the first
  // of them is begun, so that a recovery knows where each block was to go.
  bool BeginOutputs(const journal::OutputsBegun& outputs);
  // After BeginOutputs: one output is complete on the disk. Written at once, handed to the disk
  // with the next sync (a recovery that misses it finds the block by its place in the file).
  void OutputDone(const journal::OutputDone& done);
  // After BeginOutputs: an output is about to take a place of its own (written as OutputDone).
  void OutputPlace(const journal::OutputPlace& place);
  // Closes the journal without completing it: it stays for dualtask-recover, which writes what
  // the journal does not show complete.
  void Keep();

  const std::string& path() const { return path_; }
  // Why the journal runs without its room reserved; empty when it has it (or the file system
  // reserves none).
  const std::string& room_note() const { return room_note_; }
  // Why the journal is not complete on the disk; empty while it is.
  std::string failure() const;

  // The file name for a run: the result files' stem and score tag, then the local start time.
  static std::string FileNameFor(const ResultSources& sources);
  static std::string FileNameFor(const ResultSources& sources, std::time_t start);
  // The name for a run's journal in `folder`: FileNameFor, or when a journal of that name is
  // there still (an unrecovered run that started in the same second), that of the next second
  // free, so that no run's journal ever takes another's place.
  static std::string FreeFileNameIn(const std::string& folder, const ResultSources& sources);
  // The room a journal takes on its file system at its creation: checked before a run starts.
  static constexpr off_t ReservedBytes() { return kReservedBytes; }

 private:
  struct Entry {
    uint16_t number;
    EventRecord record;
    RunCounters counters;
  };

 public:
  // The ring holds what the writer has not yet taken. The writer takes it every kWritePeriod,
  // a few dozen events of a run at any refresh rate; the rest is room for a disk that stalls:
  // at the highest rates a run records about 250 events a second, so the ring lasts a stall of
  // more than a minute. Past a quarter the writer is woken at once (a headless session records
  // faster than real time); past three quarters the operator is told on standard error, while
  // there is still room; a full ring leaves events out of the journal (never out of the run and
  // its files), the journal's reader counts them as lost, and the log says so at the run's end.
  static constexpr uint32_t kRingSize = 16384;
  static constexpr uint32_t kWakeBacklog = kRingSize / 4;
  static constexpr uint32_t kWarnBacklog = kRingSize / 4 * 3;
  // The writer's notes for the operator log, at the run's end: empty when it kept up.
  std::string LagNote() const;

  // Tests: called on the writer's thread before each batch it takes; a test holds the writer
  // there to play a disk that stalls.
  static void SetWriterHookForTesting(std::function<void()> hook);
  // Tests: called after each sync of a batch the writer (or Finish) took.
  static void SetBatchSyncHookForTesting(std::function<void()> hook);

 private:
  // A whole list of events and the frames of ten batches a second for the longest run.
  static constexpr off_t kReservedBytes = off_t{kEventListSlots} * sizeof(EventRecord) + (8 << 20);

  void WriterLoop();
  // Writer thread: takes the ring's new entries and the pending log lines and appends them; with
  // `sync`, hands them and anything appended unsynced before to the disk.
  void WriteBatch(bool sync = true);
  bool AppendAndSync(const std::string& bytes);
  // Writes without syncing.
  bool Append(const std::string& bytes);
  void SetFailure(const std::string& text);
  void StopWriter();

  std::string path_;
  std::string room_note_;
  int fd_ = -1;
  // kRingSize entries, left uninitialised: nothing is written to the ring before the run's
  // events, so the run's start does not wait for megabytes to be cleared.
  std::unique_ptr<std::byte[]> ring_;
  Entry& Slot(uint32_t index) { return reinterpret_cast<Entry*>(ring_.get())[index % kRingSize]; }
  // Writer thread (and Finish, once it has stopped): when the journal was last synced, and
  // whether bytes were appended since without a sync.
  std::chrono::steady_clock::time_point last_sync_{};
  bool unsynced_ = false;
  std::atomic<uint32_t> head_{0};  // written by the main thread
  std::atomic<uint32_t> tail_{0};  // written by the writer
  uint16_t last_number_ = 0;       // main thread
  std::atomic<bool> warned_{false};
  std::atomic<uint32_t> left_out_{0};      // events a full ring could not take
  std::atomic<uint32_t> most_waiting_{0};  // the largest backlog the writer found

  std::mutex log_mutex_;
  std::vector<std::string> pending_log_;
  std::shared_ptr<MarkerFeed> markers_;  // under log_mutex_
  bool markers_begun_ = false;           // writer thread
  std::vector<MarkerRow> marker_rows_;   // writer thread

  std::mutex wake_mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread writer_;
  std::string batch_;  // writer thread

  mutable std::mutex failure_mutex_;
  std::string failure_;
  bool finished_ = false;
  bool closed_ = false;
};

}  // namespace dualtask::journal
