#pragma once

// The result files written at the end of the real run. The recording module's owner implements
// them and may add declarations, but keeps these signatures.

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/extended.h"
#include "core/host.h"
#include "recording/event_list.h"
#include "recording/folder_syncs.h"
#include "recording/presented_onsets.h"
#include "recording/run_counters.h"
#include "recording/run_markers.h"
#include "timing/server_vblank_counts.h"

namespace dualtask {

// Everything the files are made of, read once after the timer has stopped: the run's counters as
// they stood after its last event, and what they are counters of.
struct ResultSources : RunCounters {
  const EventList* events = nullptr;
  std::string program_folder;  // ends in "/"
  std::string user_id;
  std::string run_tag;    // RunTag(): "T3" or empty
  bool training = false;  // adds "Trn"
  std::string score_tag;  // ScoreTag(): "DL" or empty
  int32_t run_number = 0;
  int32_t maximum_deviation = 0;
  uint16_t tracking_task_width = 0;
  uint32_t refresh_rate = 0;
  ScreenSize screen{};
  uint16_t run_duration = 0;
  uint16_t score_lower_bound = 0;
  uint16_t score_upper_bound = 0;
  uint16_t nominal_score = 0;
  uint16_t points_per_answer = 0;
  uint16_t tracking_error_penalty = 0;
  double lambda = 0;
  double gain = 0;
  std::array<int32_t, 4> memory_set{};
  // What the exports made after the result files describe beyond these files.
  std::string session_id;  // the operator's session id; empty: none given
  bool remember_movements = false;
  bool simulated = false;  // played by a simulated participant
  // A scripted start's parameter store, whose RUNNING/DUAL_TASK a study script waits on until the
  // run's end (or its recovery) writes the scores; empty for an operator start.
  std::string parameter_store;
  // The display back end that paced the run and whether it followed the monitor's refresh, as
  // the timer tells; empty: not known.
  std::string display_back_end;
  bool display_locked = false;
  // How the run's refreshes reached the experiment, as the timer counted them: on time, caught up
  // after their frame had ended (with the largest lateness, s), or lost; none when not known (a
  // recovered run).
  struct RefreshCounts {
    uint64_t on_time = 0;
    uint64_t caught_up = 0;
    uint64_t lost = 0;
    double largest_lateness_s = 0;
  };
  std::optional<RefreshCounts> refreshes;
  // The display server's own vblank reports during the run, when the back end reads them (X
  // Present): where its counter jumped is what the refresh counts above cannot see.
  std::optional<timing::ServerVblankCounts> server_vblanks;
  // The compositor the participant's frames went through (a compositing manager that kept the
  // window redirected, XWayland's Wayland compositor), whose copy their completions are of;
  // `compositor` may name one that let the window be (`through_compositor` false). Empty: none.
  std::string compositor;
  bool through_compositor = false;
  // The markers sent to a recorder during the run; not in use when no marker output was open.
  RunMarkers markers;
  // The probes' presented onsets, when the participant's frames were presented.
  PresentedOnsets presented;
  DateTime now = 0;      // the time of writing
  Host* host = nullptr;  // the "I/O Error" boxes
};

// Writes the four files and flushes each to the disk before it returns; true only when every file
// is complete there. Each failure is reported in a box naming the path and the system's reason.
bool WriteResultFiles(const ResultSources& sources);

// What became of each file of one WriteResultFiles, so that a later recovery can redo exactly the
// files that were lost: a lost file is cut back to its size before the block was begun, and the
// complete ones are left alone.
struct ResultFileRecord {
  std::string path;
  bool complete = false;
  bool existed = false;           // the block was appended to an existing file
  std::uintmax_t start_size = 0;  // the file's size before the block
  std::uintmax_t end_size = 0;    // and after it (complete files)
  uint32_t crc = 0;               // the block's CRC-32 (complete files)
};
struct ResultFilesLedger {
  std::vector<ResultFileRecord> files;  // filled by WriteResultFiles, one per file attempted
  std::vector<std::string> skip;        // paths not to write (complete already)
  // Told of each file as soon as it is complete on the disk, before the next one is begun.
  std::function<void(const ResultFileRecord&)> on_complete;
};
bool WriteResultFiles(const ResultSources& sources, ResultFilesLedger* ledger);
// As above, but the folders of the new files are left in `folders`: the caller syncs them with
// SyncResultFolders once its other files in the same folders (the log) are written too. The
// ledger's on_complete then hears of each file from SyncResultFolders, once it is wholly on the
// disk.
bool WriteResultFiles(const ResultSources& sources, ResultFilesLedger* ledger,
                      FolderSyncs* folders);
// Syncs the folders noted, each once. A file whose folder could not be synced is not known to be
// on the disk: it is reported as "I/O error writing text file ..." and noted as lost in the
// ledger (when it is one of its files). Then the ledger's on_complete hears of each complete
// file, in the order written. True when every folder was synced.
bool SyncResultFolders(FolderSyncs& folders, Host* host, ResultFilesLedger* ledger);

// The system's text for an errno value ("No space left on device").
std::string SystemReason(int error_code);
// Flushes a folder's entries to the disk, so that a file just made in it survives a power cut;
// false (with errno set) when that failed.
bool SyncFolder(const std::string& folder);

// parent's subfolder `name` with a closing "/", made when missing; empty when impossible. `name`
// must be one plain folder name: one holding "/" or being "." or ".." is refused, so a user id can
// never lead the results out of the program folder. The empty name is parent itself: an empty
// user id keeps its files directly in the program folder.
// With `folders`, a folder made is noted there (in its parent) instead of being synced at once.
std::string EnsureSubfolder(const std::string& parent, const std::string& name,
                            FolderSyncs* folders = nullptr);
bool FolderExists(const std::string& path);

// The caption of every box the result files show.
inline constexpr std::string_view kResultFilesCaption = "I/O Error";

// File names below the user folder: the stem is UserId, RunTag and "Trn" when training; the tag
// is ScoreTag.
std::string ResultFileStem(const ResultSources& sources);
std::string EventFileName(const ResultSources& sources);        // stem "Events" tag ".txt"
std::string TrackingFileName(const ResultSources& sources);     // stem "Track" tag ".txt"
std::string MemoryFileName(const ResultSources& sources);       // stem "Mem" tag ".txt"
std::string MemoryCheckFileName(const ResultSources& sources);  // stem "MemCheck" tag ".txt"

// Why the (normalised) user id cannot name the result files below `program_folder`: a folder or
// file name longer than the file system takes, or a path longer than the system takes. Empty when
// every file of a run with these tags can be written. Asked before a session starts, so that a
// run is never played only to find its results cannot be kept.
std::string ResultNameProblem(const std::string& program_folder, const std::string& user_id,
                              const std::string& run_tag, bool training,
                              const std::string& score_tag);

// A result file being written. Lines are built in place in a buffer that is handed to the file in
// large pieces. The first failed write is remembered: later writes are dropped and ok() stays
// false, so a caller can check once at the end of a block instead of after every line.
class ResultFile {
 public:
  // The room every line has: the longest line a table builds, two fixed fields of the largest
  // magnitude included.
  static constexpr std::size_t kLineRoom = 16 * 1024;

  ResultFile();
  ~ResultFile();  // closes without reporting
  ResultFile(const ResultFile&) = delete;
  ResultFile& operator=(const ResultFile&) = delete;

  // Creates the file, or opens an existing one for appending; false when that is impossible.
  bool Open(const std::string& path);
  bool IsOpen() const { return file_ != nullptr; }
  // True when Open found the file already there.
  bool appended() const { return appended_; }
  // The file's size when Open found it (0 for a new file).
  std::uintmax_t start_size() const { return start_size_; }
  // The bytes handed to the file since Open, and their CRC-32.
  std::uintmax_t bytes_written() const { return bytes_written_; }
  uint32_t crc() const { return crc_; }
  const std::string& path() const { return path_; }

  // Where the next line goes, with kLineRoom bytes of room. EndLine(end) takes the line that ends
  // at `end`, adds CR LF and passes a full buffer on.
  char* LineStart() { return buffer_.get() + size_; }
  void EndLine(char* end) {
    end[0] = '\r';
    end[1] = '\n';
    size_ = static_cast<std::size_t>(end + 2 - buffer_.get());
    if (size_ >= kFlushThreshold) Flush();
  }
  // Writes one whole line, of any length; returns ok().
  bool WriteLine(std::string_view line);
  // Passes the buffer to the file; returns ok().
  bool Flush();
  bool ok() const { return ok_; }
  // The errno of the first failure (of Open included); 0 while all is well.
  int error() const { return error_; }
  // Flushes, hands the bytes to the disk (fdatasync) and closes; false when anything written
  // since Open was lost or may not be on the disk. A new file's folder entry is synced too, or,
  // with `folders`, noted there for the caller to sync once after all the folder's files.
  bool Close(FolderSyncs* folders = nullptr);

 private:
  // The buffer is handed on when it passes this size: a table usually goes in one write, since
  // each system call costs as much as writing a few hundred kilobytes.
  static constexpr std::size_t kFlushThreshold = 1024 * 1024;

  std::FILE* file_ = nullptr;
  std::string path_;
  std::unique_ptr<char[]> buffer_;  // kFlushThreshold + kLineRoom + 2 bytes
  std::size_t size_ = 0;
  bool ok_ = true;
  bool appended_ = false;
  std::uintmax_t start_size_ = 0;
  std::uintmax_t bytes_written_ = 0;
  uint32_t crc_ = 0;
  int error_ = 0;
  void Fail(int code);
};

// Opens `path` for a new block: an existing file is appended to after one empty line, a missing one
// is created. A failure shows "I/O error opening text file "<path>": <reason>." and returns false.
bool OpenResultFile(ResultFile& file, const std::string& path, Host* host);

// The blocks of the files. The reports and the event list return false when a write failed.
bool WriteParametersReport(ResultFile& file, const ResultSources& sources);
bool WriteResultsReport(ResultFile& file, const ResultSources& sources);
bool WriteEventList(ResultFile& file, const EventList& events);
void WriteTrackingTable(ResultFile& file, const EventList& events);
void WriteMemoryTable(ResultFile& file, const EventList& events);
void WriteMemoryCheckTable(ResultFile& file, const EventList& events);

// The events the three tables read, copied side by side: all but the movements, which are most
// of a long run's list. Walking the whole list again for each table would cost more than the
// tables themselves, since the list is megabytes and the events the tables need are scattered
// through it. WriteResultFiles collects them while it writes the event list.
using TableEvents = std::vector<EventRecord>;
TableEvents CollectTableEvents(const EventList& events);
// As above; `table_events` receives the copies, complete when the block was written.
bool WriteEventList(ResultFile& file, const EventList& events, TableEvents& table_events);
void WriteTrackingTable(ResultFile& file, const TableEvents& table_events);
void WriteMemoryTable(ResultFile& file, const TableEvents& table_events);
void WriteMemoryCheckTable(ResultFile& file, const TableEvents& table_events);

}  // namespace dualtask
