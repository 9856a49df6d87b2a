/*
 * Follows one real run from the reserved disk room to the closed journal. The expected order is
 * ReserveRoom, Start, a PublishLastEvent per event, Finish, BeginOutputs, the completion reports
 * and End. An open journal_ is the shared state that decides whether the later calls act, so a run
 * without one passes through them unharmed. Log lines reach the journal through a global observer,
 * which is taken off before the journal is destroyed. Result files, post-run outputs and the saved
 * log all report through Completed.
 */
#include "experiment/run_journal_link.h"

#include <cctype>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/log.h"
#include "experiment/program_end.h"
#include "recording/event_list.h"
#include "recording/folder_syncs.h"
#include "recording/journal/run_journal.h"
#include "recording/journal/run_outputs.h"
#include "recording/result_files.h"

namespace dualtask {

namespace {

// One hook for the whole program, shared by all links; it is empty until a test sets it, so
// callers check it first.
RunJournalLink::OutputHook& Hook() {
  static RunJournalLink::OutputHook hook;
  return hook;
}

// The observer gets the journal as a bare pointer, so it must be unset before that journal goes.
void JournalLogLine(std::string_view line, void* journal) {
  static_cast<journal::RunJournal*>(journal)->AddLogLine(line);
}

std::vector<std::string> LogLines() {
  std::vector<std::string> lines;
  const std::string text = LogText();
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    // Text after the last line end is left out: "a\r\nb\r\nc" gives "a" and "b".
    if (end == std::string::npos) break;
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

}  // namespace

RunJournalLink::RunJournalLink() = default;

RunJournalLink::~RunJournalLink() {
  Close();
  ReleaseRoom();
}

void RunJournalLink::ReleaseRoom() {
  // The room is given up before the folders are tried, since a file still in a folder would keep
  // it from being removed. The folders then go innermost first, Journal before the user folder
  // that holds it.
  room_ = journal::JournalRoom();
  // A session that ended before its run leaves no folder behind (a folder holding anything
  // stays).
  for (auto folder = room_folders_made_.rbegin(); folder != room_folders_made_.rend(); ++folder) {
    std::error_code ignored;
    std::filesystem::remove(*folder, ignored);
  }
  room_folders_made_.clear();
}

void RunJournalLink::Close() {
  // The observer holds a raw pointer to the journal, so it goes first; a line logged in between
  // would otherwise reach a destroyed object.
  if (journal_) SetLogObserver(nullptr, nullptr);
  journal_.reset();
  markers_.reset();
}

namespace {

// The participant's Journal/ folder, made when missing (without waiting for the disk: the
// journal's writer syncs the folder entries, the user folder's too); empty with `failure` set
// when it cannot be made.
std::string JournalFolder(const ResultSources& sources, std::string& failure) {
  const std::string& program_folder = sources.program_folder;
  const std::string& user_id = sources.user_id;
  FolderSyncs synced_by_the_writer;
  const std::string user_folder =
      user_id.empty() ? program_folder
                      : EnsureSubfolder(program_folder, user_id, &synced_by_the_writer);
  if (!user_folder.empty()) {
    std::error_code error;
    std::filesystem::create_directory(user_folder + "Journal", error);
    // Success is judged by the folder being there, not by the result of creating it, which is also
    // false when the folder already existed.
    if (FolderExists(user_folder + "Journal")) return user_folder + "Journal/";
  }
  failure = "The run journal's folder cannot be made in \"" +
            (user_folder.empty() ? program_folder + user_id : user_folder) + "\".";
  return {};
}

}  // namespace

std::string RunJournalLink::ReserveRoom(const ResultSources& sources) {
  ReleaseRoom();
  std::string failure;
  std::vector<std::string> missing;
  if (!sources.user_id.empty()) missing.push_back(sources.program_folder + sources.user_id);
  missing.push_back(sources.program_folder + sources.user_id +
                    (sources.user_id.empty() ? "" : "/") + "Journal");
  // Must run before JournalFolder makes the folders, so that the list names just those this
  // session adds. For user "p7" below "data/", the candidates are "data/p7" and "data/p7/Journal";
  // if "data/p7" exists, only the second is kept and may be removed later.
  std::erase_if(missing, [](const std::string& folder) { return FolderExists(folder); });
  const std::string folder = JournalFolder(sources, failure);
  // Set before the failure check, so that a user folder made before Journal failed is removed too.
  room_folders_made_ = missing;
  if (folder.empty()) {
    ReleaseRoom();
    return failure;
  }
  room_ = journal::JournalRoom(folder, journal::RunJournal::ReservedBytes());
  if (room_.ok()) return {};
  std::string problem = room_.problem();
  ReleaseRoom();
  // The problem now opens a sentence. The cast to unsigned char is needed because toupper is
  // undefined for negative values, which a plain char can hold.
  problem[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(problem[0])));
  return problem + ". The run is not started: it could not be kept safe on the disk.";
}

void RunJournalLink::Start(const ResultSources& sources, OnsetObserver* onsets) {
  Close();
  std::string failure;
  const std::string folder = JournalFolder(sources, failure);
  if (!folder.empty()) {
    try {
      // The reserved room is handed over only if it is held and lies in this very folder;
      // otherwise the journal is opened without one.
      journal::JournalRoom* room = room_.ok() && room_.folder() == folder ? &room_ : nullptr;
      // Lines logged before this point are passed in here; later ones come through the observer,
      // set right after, so the room note below is journaled as well.
      journal_ = std::make_unique<journal::RunJournal>(
          folder + journal::RunJournal::FreeFileNameIn(folder, sources), sources, LogLines(), room);
      SetLogObserver(&JournalLogLine, journal_.get());
      if (!journal_->room_note().empty()) AddLogLine(journal_->room_note());
      if (onsets != nullptr) markers_ = onsets->FeedFromHere();
      if (markers_ != nullptr) journal_->FollowMarkers(markers_);
    } catch (const std::exception& error) {
      // When the constructor throws, journal_ is still null: the run goes on and the later calls
      // return at once.
      failure = error.what();
    }
  }
  room_ = journal::JournalRoom();
  room_folders_made_.clear();  // the run's own now
  if (!failure.empty()) {
    AddLogLine("ERROR: " + failure + " This run cannot be recovered after a crash.");
    TellStandardError(failure);
  }
}

// A copy into memory the journal allocated at the run's start, nothing more.
void RunJournalLink::PublishLastEvent(const EventList& events, const RunCounters& counters) {
  if (!journal_) return;
  // The last event sits at index count, not count - 1: with a count of 5 it is records[5].
  const uint16_t number = events.count;
  journal_->Publish(number, events.records[number], counters);
}

void RunJournalLink::Finish() {
  if (!journal_) return;
  // Lines logged from here on are the end's own; the saved log carries them.
  SetLogObserver(nullptr, nullptr);
  // The run's last markers (its end's) go in with its last events.
  if (markers_ != nullptr) markers_->Settle(std::chrono::milliseconds(500));
  // A failure here is logged but does not stop the run's end, which goes on to write the result
  // files.
  if (!journal_->Finish()) {
    AddLogLine("ERROR: " + journal_->failure());
    TellStandardError(journal_->failure());
  }
  if (const std::string note = journal_->LagNote(); !note.empty()) AddLogLine(note);
}

void RunJournalLink::SetOutputHookForTesting(OutputHook hook) {
  Hook() = std::move(hook);
}

ResultFilesLedger RunJournalLink::BeginOutputs(const ResultSources& sources,
                                               const std::vector<PostRunOutput>& outputs) {
  ResultFilesLedger ledger;
  if (!journal_) return ledger;
  program_folder_ = sources.program_folder;
  journal_->RecordPresented(sources.presented);
  if (!journal_->BeginOutputs(
          journal::OutputsAboutToBeWritten(sources, program_folder_, outputs))) {
    AddLogLine("ERROR: " + journal_->failure());
    TellStandardError(journal_->failure());
    // This ledger has no on_complete, so the files are still written but not reported to the
    // journal.
    return ledger;
  }
  // The callback captures this link, which must therefore outlive the ledger.
  ledger.on_complete = [this](const ResultFileRecord& file) {
    // A match at position 0 means the path lies below the program folder, which is cut off:
    // "data/p7/x.txt" becomes "p7/x.txt". Other paths stay whole.
    const std::string name = file.path.rfind(program_folder_, 0) == 0
                                 ? file.path.substr(program_folder_.size())
                                 : file.path;
    Completed(name, file.start_size, file.end_size, file.crc);
  };
  return ledger;
}

void RunJournalLink::Completed(const std::string& name, uint64_t start_size, uint64_t end_size,
                               uint32_t crc) {
  if (!journal_) return;
  if (Hook()) Hook()("written", name);
  journal_->OutputDone({name, start_size, end_size, crc});
  if (Hook()) Hook()("recorded", name);
}

PostRunObserver RunJournalLink::PostRunOutputsObserver() {
  PostRunObserver observer;
  // Set even without a journal, as Completed checks for one itself; the other two callbacks are
  // left empty then.
  observer.complete = [this](const PostRunOutput& output) { OutputComplete(output.name); };
  if (!journal_) return observer;
  observer.taking = [this](const PostRunOutput& output, uint32_t place) {
    // Checked again because the journal may have been closed since the observer was made.
    if (!journal_) return;
    journal_->OutputPlace({output.name, place});
    if (Hook()) Hook()("taking", std::string(output.name) + " " + std::to_string(place));
  };
  observer.wrote = [](const PostRunOutput&, const std::string& file) {
    if (Hook()) Hook()("file", file);
  };
  return observer;
}

void RunJournalLink::OutputComplete(std::string_view name) {
  // Post-run outputs are recorded by name alone, so sizes and checksum are 0.
  Completed(std::string(name), 0, 0, 0);
}

void RunJournalLink::LogSaved(const ResultSources& sources, const std::string& path) {
  if (!journal_) return;
  // Read back: the checksum is of what the disk holds.
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The log counts as one block from 0 to its full size.
  Completed(journal::LogFileName(sources), 0, text.size(),
            journal::Crc32(text.data(), text.size()));
}

void RunJournalLink::End(bool results_on_disk) {
  if (!journal_) return;
  if (results_on_disk) {
    journal_->Complete();
  } else {
    // Copied while the journal is open, for the message after Keep.
    const std::string path = journal_->path();
    journal_->Keep();
    TellStandardError("the run's journal is kept in \"" + path +
                      "\"; once the cause is mended, dualtask-recover writes its results.");
  }
  Close();
}

}  // namespace dualtask
