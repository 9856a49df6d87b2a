/*
 * Finds run journals that no program is writing and makes from each one the result files, post-run
 * outputs and log its run did not finish. RecoverJournal locks the journal, parses it, refuses
 * names that are not the run's own, and puts the plan of its outputs into the journal before it
 * touches a file. It then builds each result block in a scratch folder and lets RestoreBlock place
 * it, noting finished outputs in the journal as it goes. The complete mark comes last, before the
 * journal is removed or renamed. So a recovery cut off at some step can be taken up by the next
 * from the same journal.
 */
#include "recording/journal/recovery.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "core/log.h"
#include "recording/journal/block_restore.h"
#include "recording/journal/damage_words.h"
#include "recording/journal/journal_format.h"
#include "recording/journal/run_outputs.h"
#include "recording/journal/waiting_runs.h"
#include "recording/log_file.h"
#include "recording/number_format.h"
#include "recording/post_run_outputs.h"
#include "recording/presented_event_times.h"
#include "recording/run_names.h"

namespace dualtask::journal {
namespace {

namespace fs = std::filesystem;

// An open journal with its lock; closing releases both.
class LockedFile {
 public:
  // Opens and locks in one step without waiting. A failed open and a refused lock both leave fd()
  // at -1, so a caller has to ask busy() to tell a journal in use from one that cannot be opened.
  LockedFile(const std::string& path, int flags, int lock) {
    fd_ = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd_ < 0) {
      error_ = errno;
      return;
    }
    if (::flock(fd_, lock | LOCK_NB) != 0) {
      // Kept before the close, which may change errno; busy() depends on this value.
      error_ = errno;
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~LockedFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;
  int fd() const { return fd_; }
  bool busy() const { return error_ == EWOULDBLOCK; }
  int error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

// The whole file, when it is no larger than a journal can be.
bool ReadAll(int fd, std::string& bytes) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    bytes.append(buffer, static_cast<std::size_t>(n));
    // Checked after each chunk, so `bytes` passes the limit by at most one buffer, 65536 bytes,
    // and the result is still true: the caller learns of the excess from the parser, not from
    // here.
    if (bytes.size() > kMaximumJournalBytes) return true;  // the parser refuses it
  }
}

// A folder below the system's temporary folder, removed with this object.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::error_code error;
    // mkdtemp replaces the six X's in place, so `pattern` holds the real name afterwards. The
    // slash added to it lets callers append file names directly. When the folder cannot be made,
    // path() stays empty, which RecoverJournal checks before it writes.
    std::string pattern = (fs::temp_directory_path(error) / "dualtask-recover-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern + "/";
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A file that cannot be opened gives an empty text, the same as an empty file.
std::string FileText(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  ReadAll(fd, text);
  ::close(fd);
  return text;
}

// The moment of the last journaled event on the wall clock: the run's start plus the timer's
// time since then. The program would have written its files then.
DateTime LastEventWallClock(const Contents& contents) {
  // Without the run's start as the first event there is no wall clock to count from, and the
  // answer is 0.
  if (contents.events.empty() || contents.events[0].kind != 'S') return 0;
  const EventRecord& start = contents.events[0];
  // The wall clock counts days and the timer seconds, hence the division: a last event 4320 s
  // after the start adds 4320 / 86400 = 0.05 days.
  const DateTime when =
      start.wall.wall_clock + static_cast<double>(contents.last_event_time - start.time) / 86400.0;
  // Damaged values can give a time far outside the usable range; that becomes 0 too, as does a
  // NaN, which fails both comparisons.
  return when >= 0 && when < 3e6 ? when : 0;
}

// With `sync` the frame is on the disk when this returns true. Without it the frame waits for a
// later fdatasync of the same file, so it suits records whose loss only costs the next recovery
// some checking.
bool AppendToJournal(int fd, std::string_view payload, bool sync) {
  std::string frame;
  AppendFrame(frame, payload);
  // The journal is opened here without O_APPEND, so the position has to be put at the end
  // explicitly, or a frame could overwrite earlier ones.
  if (::lseek(fd, 0, SEEK_END) < 0) return false;
  // A short write counts as a failure; the rest is not tried again.
  if (::write(fd, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) return false;
  return !sync || ::fdatasync(fd) == 0;
}

// The folder is synced after the unlink so that a power cut does not bring the name back. rmdir
// succeeds only on an empty folder, so one that still holds another journal stays.
void RemoveJournal(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return;
  const fs::path folder = fs::path(path).parent_path();
  SyncFolder(folder.string());
  if (::rmdir(folder.c_str()) == 0) SyncFolder(folder.parent_path().string());
}

// Where a journal that cannot be used (again) is kept: "<path>.damaged", so that no start and no
// recovery takes it for an unfinished run.
std::string DamagedName(const std::string& path) {
  std::string target = path + ".damaged";
  std::error_code error;
  // The first free name is taken, so earlier damaged journals are kept: after "x.damaged" come
  // "x.2.damaged", "x.3.damaged" and so on.
  for (int n = 2; fs::exists(target, error) && n < 1000; ++n) {
    target = path + "." + std::to_string(n) + ".damaged";
  }
  return target;
}

// The new path, or empty when the rename failed.
std::string KeepAsDamaged(const std::string& path, std::string target = {}) {
  // RecoverJournal passes a target it chose earlier, because the saved log already names it; a
  // refusal passes none and gets the next free name.
  if (target.empty()) target = DamagedName(path);
  if (::rename(path.c_str(), target.c_str()) != 0) return {};
  SyncFolder(fs::path(path).parent_path().string());
  return target;
}

// Whether the journal lies in the Journal folder of its own participant's folder below
// `folder`: the only place whose files its run may have made.
bool InItsParticipantsFolder(const std::string& path, const std::string& folder,
                             const std::string& user_id) {
  std::error_code error;
  // Both sides are resolved before they are compared, so links and different spellings of one
  // folder do not matter. With an empty user id the expected place is the program folder's own
  // Journal folder, which FindJournals searches as well. A path that cannot be resolved counts as
  // not matching.
  const fs::path expected =
      fs::weakly_canonical(fs::path(folder) / user_id / std::string(kFolderName), error);
  if (error) return false;
  const fs::path actual = fs::weakly_canonical(fs::path(path).parent_path(), error);
  return !error && actual == expected;
}

std::string List(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text.empty() ? "nothing" : text;
}

}  // namespace

// Looks one level down only: the program folder's Journal folder and that of each direct
// subfolder. A subfolder without one adds nothing, since the error goes to `ignored`. The sort is
// needed because a directory is read in no fixed order.
std::vector<std::string> FindJournals(const std::string& program_folder) {
  std::vector<std::string> found;
  std::error_code error;
  std::vector<fs::path> folders = {fs::path(program_folder) / kFolderName};
  for (const auto& entry : fs::directory_iterator(program_folder, error)) {
    std::error_code ignored;
    if (entry.is_directory(ignored)) folders.push_back(entry.path() / kFolderName);
  }
  for (const fs::path& folder : folders) {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
      const std::string name = entry.path().filename().string();
      // The name must be longer than the suffix, so a file named just like the suffix is not taken
      // for a journal.
      if (name.size() > kFileSuffix.size() &&
          name.compare(name.size() - kFileSuffix.size(), kFileSuffix.size(), kFileSuffix) == 0) {
        found.push_back(entry.path().string());
      }
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Tries a shared lock, which fails as busy while a running program or a recovery holds its
// exclusive one; two such checks do not disturb each other. The lock is dropped on return, so the
// answer holds for that moment only and RecoverJournal takes its own lock. A file that cannot be
// opened counts as not in use.
bool JournalInUse(const std::string& path) {
  const LockedFile file(path, O_RDONLY, LOCK_SH);
  return file.busy();
}

// Builds the same frame that ends a finished journal and compares it with the file's last bytes. A
// file that cannot be read gives false, so its run stays among the unfinished ones instead of
// being passed over.
bool EndsComplete(const std::string& path) {
  std::string mark;
  AppendFrame(mark, std::string(1, kCompleteFrame));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat status {};
  std::string tail(mark.size(), '\0');
  // The size is checked first: for a file shorter than the mark, the offset given to pread would
  // be negative.
  const bool read =
      ::fstat(fd, &status) == 0 && static_cast<uint64_t>(status.st_size) >= mark.size() &&
      ::pread(fd, tail.data(), tail.size(), status.st_size - static_cast<off_t>(mark.size())) ==
          static_cast<ssize_t>(tail.size());
  ::close(fd);
  return read && tail == mark;
}

std::vector<std::string> UnfinishedJournals(const std::string& program_folder) {
  std::vector<std::string> unfinished;
  for (const std::string& path : FindJournals(program_folder)) {
    // A journal being written does not end complete either, so the lock is what tells a live run
    // from an interrupted one.
    if (JournalInUse(path) || EndsComplete(path)) continue;
    unfinished.push_back(path);
  }
  return unfinished;
}

RecoveryOutcome RecoverJournal(const std::string& path, const std::string& program_folder,
                               DateTime now, Host* host,
                               const std::vector<PostRunOutput>& outputs) {
  using Kind = RecoveryOutcome::Kind;
  // Held to the end: a program or a second recovery cannot take the journal meanwhile.
  const LockedFile file(path, O_RDWR, LOCK_EX);
  // Asked before fd(), which is -1 here as well; otherwise a running program would be reported as
  // a failure to open.
  if (file.busy()) return {Kind::InUse, path + ": a running program is writing it; left alone."};
  if (file.fd() < 0) return {Kind::Failed, path + ": " + SystemReason(file.error()) + "."};
  std::string bytes;
  if (!ReadAll(file.fd(), bytes)) {
    return {Kind::Failed, path + ": " + SystemReason(errno) + "."};
  }
  Contents contents = ParseJournal(bytes, path);
  // The raw bytes may be as large as a journal can get, so their memory is given back before the
  // outputs are built.
  bytes.clear();
  bytes.shrink_to_fit();

  std::string folder = program_folder;
  // File names are appended to `folder` as plain text, so it must end in a slash.
  if (folder.empty() || folder.back() != '/') folder += '/';
  // Ends the recovery before an output is touched. The journal is renamed so that later starts do
  // not offer it again; if the rename fails it stays, and the summary says which happened.
  const auto refuse = [&path](const std::string& problem) -> RecoveryOutcome {
    const std::string kept = KeepAsDamaged(path);
    return {Kind::Unreadable, path + ": " + problem + "; refused, nothing written" +
                                  (kept.empty() ? ", the journal is left where it is."
                                                : ", the journal is kept as \"" + kept + "\".")};
  };
  if (!contents.readable) {
    // Another build may read it: it stays where that build looks.
    if (contents.other_layout) {
      return {Kind::Unreadable, path + ": " + contents.problem + "; left alone."};
    }
    return refuse(contents.problem);
  }
  if (!InItsParticipantsFolder(path, folder, contents.sources.user_id)) {
    return refuse("it does not lie in its own participant's folder");
  }

  // Every output the journal names must be one of its own run's.
  ResultSources sources = contents.sources;
  const std::unique_ptr<EventList> events = contents.MakeEventList();
  // As the run's end would have: its probes at their presented onsets.
  PutPresentedOnsetsIntoEvents(*events, sources.presented);
  // A plain pointer into `events`, which must therefore live as long as `sources` and its scratch
  // copy are used.
  sources.events = events.get();
  const std::vector<std::string> file_names = ResultFileNames(sources);
  // The run's own log is named after its start; a journal that lost its first events still has
  // the start in its own name. Journals of earlier builds name the participant's latest log.
  std::string stamp = RunStartStamp(sources);
  if (stamp.empty()) stamp = StampOfJournal(path);
  const std::string latest_log_name = LatestLogFileName(sources);
  const std::string log_name = LogFileName(sources, stamp);
  // Decides which names the journal may make this recovery touch: the run's log, the participant's
  // latest log, the run's result files and the known post-run outputs. The loops below put each
  // journaled name through it before the first write, since these names become paths below
  // `folder`.
  const auto own = [&](const std::string& name) {
    if (name == log_name || name == latest_log_name ||
        std::find(file_names.begin(), file_names.end(), name) != file_names.end()) {
      return true;
    }
    for (const PostRunOutput& output : outputs) {
      if (name == output.name) return true;
    }
    return false;
  };
  for (const OutputBegun& output : contents.begun.outputs) {
    if (!own(output.name)) return refuse("it names \"" + output.name + "\", no file of its run");
  }
  for (const OutputDone& done : contents.done) {
    if (!own(done.name)) return refuse("it names \"" + done.name + "\", no file of its run");
  }
  for (const OutputPlace& place : contents.places) {
    if (!own(place.name)) return refuse("it names \"" + place.name + "\", no output of its run");
  }
  // An earlier build's ledger names files by their whole paths, in the folder the run had.
  struct Legacy {
    std::string name;
    ResultFileRecord record;
  };
  std::vector<Legacy> legacy;
  for (const ResultFileRecord& record : contents.written) {
    // The folder the run had, taken from the untouched `contents`, because the data may have been
    // moved since. With a journaled folder "/old/", "/old/u1/a" becomes "u1/a" and is looked for
    // below today's `folder`. A path that does not begin with it is kept whole and must match an
    // own name as it stands.
    const std::string& journaled = contents.sources.program_folder;
    const std::string name = !journaled.empty() && record.path.rfind(journaled, 0) == 0
                                 ? record.path.substr(journaled.size())
                                 : record.path;
    if (!own(name)) return refuse("it names \"" + record.path + "\", no file of its run");
    legacy.push_back({name, record});
  }

  if (contents.complete) {
    // Its run ended well; only the removal was cut short.
    RemoveJournal(path);
    return {Kind::AlreadyComplete, path + ": its run's results were already written; removed."};
  }

  // From here on the outputs go below the folder where the journal was found, not the one the run
  // was started with.
  sources.program_folder = folder;
  sources.host = host;
  const bool end_had_begun = contents.outputs_begun;
  if (!end_had_begun) {
    // This recovery is the run's end: what it is about to write goes to the journal first, so
    // that a recovery cut off in turn is completed by the next, never written twice.
    sources.now = LastEventWallClock(contents);
    // Also put into `contents`, so that begun_of finds the same plan whether the run's end or this
    // recovery made it. The frame is synced before a file changes: without it, a second attempt
    // could not tell a half-written block from older data.
    contents.begun = OutputsAboutToBeWritten(sources, folder, outputs);
    if (!AppendToJournal(file.fd(), EncodeOutputsBegun(contents.begun), true)) {
      return {Kind::Failed, path + ": the journal cannot be written: " + SystemReason(errno) +
                                "; nothing written."};
    }
  } else {
    // The moment in the plan is used again, so that blocks made now can match those an earlier
    // attempt began.
    sources.now = contents.begun.now;
  }
  const auto begun_of = [&](const std::string& name) -> std::optional<OutputBegun> {
    for (const OutputBegun& output : contents.begun.outputs) {
      if (output.name == name) return output;
    }
    return std::nullopt;
  };
  // Looks at what was journaled before this recovery started. Outputs finished below are added to
  // the file by `record`, not to `contents`.
  const auto done_of = [&](const std::string& name) -> std::optional<OutputDone> {
    for (const OutputDone& done : contents.done) {
      if (done.name == name) return done;
    }
    return std::nullopt;
  };

  ClearLog();
  std::vector<std::string> wrote;
  std::vector<std::string> found;
  std::vector<std::string> notes;
  bool written = true;
  // Not synced for each output: the sync of the complete mark, or the one before a failed return,
  // covers these frames too.
  const auto record = [&](const std::string& name, OutputDone done) {
    done.name = name;
    AppendToJournal(file.fd(), EncodeOutputDone(done), false);
  };

  // The blocks the run's end was writing, made again from the journal in a folder of their own.
  ScratchFolder scratch;
  ResultSources scratch_sources = sources;
  // The scratch folder starts empty, so each file written there holds this run's block alone,
  // ready to be compared with or added to the real file.
  scratch_sources.program_folder = scratch.path();
  scratch_sources.host = nullptr;
  if (scratch.path().empty() || !WriteResultFiles(scratch_sources)) {
    ClearLog();
    return {Kind::Failed, path + ": the result files cannot be made in the temporary folder (" +
                              SystemReason(errno) + "); nothing written, the journal is kept."};
  }
  // Works out for each result file what is known of its block, then lets RestoreBlock decide. An
  // earlier build's record takes precedence over the plan: a complete one settles the file as
  // found, an incomplete one supplies the old start size and allows cutting back.
  for (const std::string& name : file_names) {
    std::optional<OutputBegun> begun = begun_of(name);
    std::optional<OutputDone> done = done_of(name);
    bool cut_back_freely = false;
    for (const Legacy& entry : legacy) {
      if (entry.name != name) continue;
      if (entry.record.complete) {
        found.push_back(name);
        begun.reset();
      } else {
        begun = OutputBegun{name, entry.record.existed, entry.record.start_size};
        cut_back_freely = true;
      }
    }
    // Only the legacy loop above can have just added this name, so its presence at the end means
    // that the file is settled.
    if (!found.empty() && found.back() == name) continue;
    const BlockOutcome outcome = RestoreBlock(folder + name, FileText(scratch.path() + name), begun,
                                              done, cut_back_freely, host);
    // Blocks written now are recorded as done, so the next attempt knows them. Changed bytes, a
    // conflict or a failed write clear `written`, which keeps the journal, but the remaining files
    // are still tried.
    switch (outcome.kind) {
      case BlockOutcome::Kind::Wrote:
        wrote.push_back(name);
        record(name, outcome.record);
        break;
      case BlockOutcome::Kind::Rewrote:
        wrote.push_back(name + " (in place of the block the run's end left cut short)");
        record(name, outcome.record);
        break;
      case BlockOutcome::Kind::WroteAfterOthers:
        wrote.push_back(name + " (after a later run's block)");
        record(name, outcome.record);
        if (outcome.part_left) {
          notes.push_back(name + " holds the part of the run's block its end had written before " +
                          "a later run's block; it stays there, the whole block follows.");
        }
        break;
      case BlockOutcome::Kind::Found:
        found.push_back(name);
        break;
      case BlockOutcome::Kind::FoundChanged:
        notes.push_back(name + " no longer holds the run's block where its end wrote it, and " +
                        "other bytes are there now; left alone.");
        written = false;
        break;
      case BlockOutcome::Kind::Conflict:
        notes.push_back(name + " holds other bytes where the run's block began; left alone.");
        written = false;
        break;
      case BlockOutcome::Kind::Failed:
        notes.push_back(name + " could not be written.");
        written = false;
        break;
    }
  }

  // Unlike the result files, these are written straight to their place. An output without an
  // `applies` test is made for every run, and one journaled as done is not made twice.
  for (const PostRunOutput& output : outputs) {
    if (output.applies != nullptr && !output.applies(sources)) continue;
    if (done_of(output.name)) {
      found.push_back(output.name);
      continue;
    }
    OutputProgress progress;
    for (const OutputPlace& place : contents.places) {
      // There is no break, so when several places were journaled for one output, the last one
      // counts.
      if (place.name == output.name) progress.taken = place.place;
    }
    // A place taken now is recorded first too: a recovery cut off in turn completes it.
    progress.taking = [&](uint32_t place) {
      AppendToJournal(file.fd(), EncodeOutputPlace({output.name, place}), false);
    };
    // A failure adds no note here; what the output itself logged is picked up from the log further
    // down.
    if (!output.write(sources, progress)) {
      written = false;
      continue;
    }
    wrote.push_back(progress.completed_taken
                        ? std::string(output.name) + " (completing the run its end had begun)"
                        : std::string(output.name));
    record(output.name, {});
  }

  const uint16_t count = events->count;
  // `records` is counted from 1, so the last event is at index `count`; with no events there is
  // nothing to look at.
  const bool run_ended = count > 0 && events->records[count].kind == 'F';
  std::string damage = DamageText(contents);
  // Chosen before the log is written, because the log names the kept journal and the rename comes
  // only at the very end.
  const std::string damaged_name = DamagedName(path);
  // Promised only while everything has succeeded: after a failure the journal keeps its name for
  // another try.
  if (!damage.empty() && written) {
    damage += " The journal is kept as \"" + damaged_name + "\".";
  }
  std::vector<std::string> recovered_lines;
  recovered_lines.push_back(
      "Recovered by dualtask-recover on " + FormatShortDate(now) + ", " + FormatClock(now) +
      " from the run journal \"" + path + "\": " +
      (end_had_begun ? "the program ended while the run's results were being written. "
       : run_ended   ? "the run ended, but the program ended before its results were written. "
                     : "the program ended before the run did. ") +
      std::to_string(count) + " events were kept, up to " + RunSeconds(contents.last_event_time) +
      " s of the run.");
  if (!damage.empty()) recovered_lines.push_back(damage);
  recovered_lines.push_back(RecoveryCountsLine(contents));
  recovered_lines.push_back("Written now: " + List(wrote) +
                            ". Found already written: " + List(found) + ".");
  for (const std::string& note : notes) recovered_lines.push_back(note);

  // Lines the outputs logged while they were written (a dataset that failed) come after.
  std::vector<std::string> output_lines;
  {
    // Taken out before the log is cleared, since the same log is used next to build the run's own.
    // Each line ends in "\r\n"; "a\r\nb\r\n" gives "a" and "b".
    const std::string text = LogText();
    for (std::size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos;
         at = end + 2) {
      output_lines.push_back(text.substr(at, end - at));
    }
  }
  ClearLog();
  const std::string log_path = folder + log_name;
  bool log_saved = false;
  // The run's end saved its log, with lines no journal holds, when it recorded it complete and
  // the file still holds those bytes: the recovery's lines then go after them.
  const std::optional<OutputDone> log_done =
      done_of(log_name) ? done_of(log_name) : done_of(latest_log_name);
  const std::string saved_log_path = log_done ? folder + log_done->name : log_path;
  // A done record alone is not enough: the file must still hold the recorded bytes, otherwise the
  // log is built again from the journal.
  const bool end_saved_log = log_done && HoldsBlock(saved_log_path, *log_done);
  // Appending keeps the log the run's end saved. In the other branch the journaled lines go first,
  // then the recovery's, then those of the outputs, so the log reads in the order things happened.
  if (end_saved_log) {
    for (const std::string& line : recovered_lines) AddLogLine(line);
    for (const std::string& line : output_lines) AddLogLine(line);
    log_saved = AppendToFile(saved_log_path, LogText(), host);
  } else {
    for (const std::string& line : contents.log_lines) AddLogLine(line);
    for (const std::string& line : recovered_lines) AddLogLine(line);
    for (const std::string& line : output_lines) AddLogLine(line);
    std::error_code ignored;
    fs::create_directories(fs::path(log_path).parent_path(), ignored);
    log_saved = SaveLog(log_path);
  }
  ClearLog();
  // The participant's latest log becomes this run's only when no later run has saved its own.
  const std::string own_log = end_saved_log ? saved_log_path : log_path;
  const std::string latest_log = folder + latest_log_name;
  // Nothing is copied when the log already is the latest one, or when there is no stamp to compare
  // with other runs. A failed replacement counts as a failed log and keeps the journal.
  if (log_saved && own_log != latest_log && !stamp.empty() &&
      !LaterRunIn(fs::path(latest_log).parent_path().string(), "DualTaskLog", ".txt", stamp)) {
    log_saved = ReplaceFile(latest_log, FileText(own_log), host);
  }
  if (!log_saved) written = false;

  const std::string what = "user \"" + sources.user_id + "\", " + std::to_string(count) +
                           " events up to " + RunSeconds(contents.last_event_time) + " s; wrote " +
                           List(wrote) + "; found already written " + List(found);
  std::string summary = path + ": " + what + ".";
  if (!damage.empty()) summary += " " + damage;
  for (const std::string& note : notes) summary += " " + note;
  // The done records were appended without a sync; they are put on the disk here so that the next
  // attempt does not have to rely on the files alone.
  if (!written) {
    ::fdatasync(file.fd());
    return {Kind::Failed, summary + " Not all results could be written; the journal is kept."};
  }
  // Synced before the rename or removal. If that step is cut short, EndsComplete recognizes the
  // journal and a program start no longer lists its run as unfinished.
  AppendToJournal(file.fd(), std::string(1, kCompleteFrame), true);
  // Adds the facts the run's store needs; the earlier returns leave them empty because no run was
  // fully recovered there.
  const auto outcome = [&](Kind kind, std::string text) {
    RecoveryOutcome result{kind, std::move(text)};
    result.store = sources.parameter_store;
    result.start = stamp;
    result.score = sources.final_score;
    result.nominal_score = sources.nominal_score;
    return result;
  };
  // Even with every output written, a damaged journal is kept, since it may hold what could not be
  // read. A failed rename changes only the summary, because the mark is already in the file.
  if (!damage.empty()) {
    if (KeepAsDamaged(path, damaged_name).empty()) {
      summary += " (It could not be renamed: " + SystemReason(errno) + "; it stays as \"" + path +
                 "\", marked complete.)";
    }
    return outcome(Kind::Damaged, summary);
  }
  RemoveJournal(path);
  return outcome(Kind::Recovered, path + ": recovered " + what + ".");
}

// With runs A, B and C started in that order, and only C's end begun, the result is C, A, B: C's
// block is completed at the end of the files before A and B add theirs. Each journal is parsed in
// full here, unlike in UnfinishedJournals.
std::vector<std::string> RecoveryOrder(std::vector<std::string> journals) {
  struct Entry {
    bool end_begun;
    std::string stamp;
    std::string path;
  };
  std::vector<Entry> entries;
  for (std::string& path : journals) {
    const Contents contents = ReadJournal(path);
    // The braces evaluate from left to right, so the stamp is read from `path` before `path` is
    // moved away. An unreadable journal sorts with those whose end had not begun.
    entries.push_back({contents.readable && contents.outputs_begun && !contents.complete,
                       StampOfJournal(path), std::move(path)});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.end_begun != b.end_begun) return a.end_begun;
    // Stamps are compared as text, which is also their order in time, because year, month, day and
    // clock have fixed widths. Equal stamps keep the order in which they were given.
    return a.stamp < b.stamp;
  });
  std::vector<std::string> order;
  for (Entry& entry : entries) order.push_back(std::move(entry.path));
  return order;
}

std::string UnfinishedRunsNotice(const std::vector<std::string>& journals) {
  if (journals.empty()) return {};
  std::string text = journals.size() == 1 ? "An unfinished run was found: its journal is "
                                          : "Unfinished runs were found: their journals are ";
  // Each path is quoted, since it may hold spaces or commas itself.
  for (std::size_t i = 0; i < journals.size(); ++i) {
    if (i > 0) text += ", ";
    text += "\"" + journals[i] + "\"";
  }
  text += ". Run dualtask-recover to write their result files and logs.";
  return text;
}

}  // namespace dualtask::journal
