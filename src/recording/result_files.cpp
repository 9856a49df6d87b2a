#include "recording/result_files.h"

#include <algorithm>
#include <string>

namespace dualtask {
namespace {

class Reporter {
 public:
  explicit Reporter(Host* host) : host_(host) {}
  void Show(const std::string& text) const {
    if (host_ != nullptr) {
      host_->ShowMessage(text, kResultFilesCaption, MessageKind::Error, MessageButtons::Ok);
    }
  }
  void FolderFailed(const std::string& parent, const std::string& name) const {
    std::string path = parent;
    if (!path.empty() && path.back() != '/') path.push_back('/');
    Show("Cannot create folder \"" + path + name + "\".");
  }
  // A failure when the file is closed means bytes were lost; it is reported, unless the block
  // that failed was already reported, and the remaining files are still written.
  // Returns whether the file is complete on the disk.
  bool Close(ResultFile& file, bool already_reported, FolderSyncs* folders) const {
    if (!file.Close(folders) && !already_reported) {
      Show("I/O error writing text file \"" + file.path() + "\": " + SystemReason(file.error()) +
           ".");
    }
    return file.ok();
  }

 private:
  Host* host_;
};

const EventList& EventsOf(const ResultSources& sources) {
  static const EventList* const empty = new EventList();
  return sources.events != nullptr ? *sources.events : *empty;
}

}  // namespace

// A folder that cannot be made is reported and the files that belong in it are skipped: writing
// them elsewhere (the process's current folder) would only hide them. Every file is attempted on
// its own, so one failure never costs the others.
bool WriteResultFiles(const ResultSources& sources) {
  return WriteResultFiles(sources, nullptr);
}

bool WriteResultFiles(const ResultSources& sources, ResultFilesLedger* ledger) {
  // Each file's folder is synced as the file is closed: the ledger's on_complete hears of a file
  // only once it is wholly on the disk.
  return WriteResultFiles(sources, ledger, nullptr);
}

bool WriteResultFiles(const ResultSources& sources, ResultFilesLedger* ledger,
                      FolderSyncs* folders) {
  const Reporter report(sources.host);
  bool all = true;
  const auto skipped = [ledger](const std::string& path) {
    return ledger != nullptr &&
           std::find(ledger->skip.begin(), ledger->skip.end(), path) != ledger->skip.end();
  };
  // Notes the file's outcome; returns whether it is complete.
  const auto note = [ledger, folders](const ResultFile& file, const std::string& path,
                                      bool complete) {
    if (ledger != nullptr) {
      ledger->files.push_back({path, complete, file.appended(), file.start_size(),
                               file.start_size() + file.bytes_written(), file.crc()});
      // With its folder's sync left to the caller, a file is wholly on the disk only after
      // SyncResultFolders, which tells on_complete then.
      if (complete && ledger->on_complete && folders == nullptr) {
        ledger->on_complete(ledger->files.back());
      }
    }
    return complete;
  };
  const EventList& events = EventsOf(sources);

  const std::string user_folder = EnsureSubfolder(sources.program_folder, sources.user_id, folders);
  if (user_folder.empty()) {
    report.FolderFailed(sources.program_folder, sources.user_id);
    return false;
  }

  // Filled while the event list is written; collected apart when that block was not complete.
  TableEvents table_events;
  bool table_events_complete = false;

  const std::string events_folder = EnsureSubfolder(user_folder, "Events", folders);
  if (events_folder.empty()) {
    report.FolderFailed(user_folder, "Events");
    all = false;
  } else {
    ResultFile file;
    const std::string path = events_folder + EventFileName(sources);
    if (skipped(path)) {
      table_events_complete = false;
    } else if (OpenResultFile(file, path, sources.host)) {
      bool reported = true;
      const auto reason = [&file] { return ": " + SystemReason(file.error()) + "."; };
      if (!WriteParametersReport(file, sources)) {
        report.Show("Failed to store dual task parameters in \"" + path + "\"" + reason());
      } else if (!WriteResultsReport(file, sources)) {
        report.Show("Failed to store dual task results in \"" + path + "\"" + reason());
      } else if (!WriteEventList(file, events, table_events)) {
        report.Show("Failed to store dual task events in \"" + path + "\"" + reason());
      } else {
        reported = false;
        table_events_complete = true;
      }
      if (!note(file, path, report.Close(file, reported, folders))) all = false;
    } else {
      note(file, path, false);
      all = false;
    }
  }

  if (!table_events_complete) table_events = CollectTableEvents(events);

  if (const std::string path = user_folder + TrackingFileName(sources); !skipped(path)) {
    ResultFile file;
    if (OpenResultFile(file, path, sources.host)) {
      if (WriteParametersReport(file, sources) && WriteResultsReport(file, sources)) {
        WriteTrackingTable(file, table_events);
      }
      if (!note(file, path, report.Close(file, false, folders))) all = false;
    } else {
      note(file, path, false);
      all = false;
    }
  }

  if (const std::string path = user_folder + MemoryFileName(sources); !skipped(path)) {
    ResultFile file;
    if (OpenResultFile(file, path, sources.host)) {
      if (WriteParametersReport(file, sources) && WriteResultsReport(file, sources)) {
        WriteMemoryTable(file, table_events);
      }
      if (!note(file, path, report.Close(file, false, folders))) all = false;
    } else {
      note(file, path, false);
      all = false;
    }
  }

  const std::string logs_folder = EnsureSubfolder(user_folder, "Logs", folders);
  if (logs_folder.empty()) {
    report.FolderFailed(user_folder, "Logs");
    return false;
  }
  const std::string path = logs_folder + MemoryCheckFileName(sources);
  if (skipped(path)) return all;
  ResultFile file;
  if (OpenResultFile(file, path, sources.host)) {
    if (WriteParametersReport(file, sources)) WriteMemoryCheckTable(file, table_events);
    if (!note(file, path, report.Close(file, false, folders))) all = false;
  } else {
    note(file, path, false);
    all = false;
  }
  return all;
}

}  // namespace dualtask
