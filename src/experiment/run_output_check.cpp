#include "experiment/run_output_check.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <system_error>

#include "export/bids/labels.h"
#include "recording/journal/run_journal.h"
#include "recording/path_limits.h"

namespace dualtask {
namespace {

std::string Shortened(const std::string& text) {
  return text.size() <= 60 ? text : text.substr(0, 56) + "...";
}

// The folder itself when it exists, otherwise the nearest folder above it that does (where the
// run would make the missing ones); empty when what is there is no folder.
struct ExistingAncestor {
  std::string path;
  std::string blocker;  // a file where a folder should be
};

ExistingAncestor NearestExisting(const std::string& folder) {
  namespace fs = std::filesystem;
  fs::path path = fs::path(folder).lexically_normal();
  if (path.has_filename() == false && path.has_parent_path()) path = path.parent_path();
  // A relative folder lies below the working folder.
  if (path.is_relative()) path = fs::path(".") / path;
  while (true) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (fs::is_directory(status)) return {path.string(), ""};
    if (fs::exists(status)) return {"", path.string()};
    if (!path.has_parent_path() || path.parent_path() == path) return {"", path.string()};
    path = path.parent_path();
  }
}

// An unnamed file in `folder` (a named one, removed at once, where the file system has none):
// proof that new files can be made there. -1 with errno set when not.
int OpenProbe(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  std::string name = folder + "/.dualtask-check-XXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

// Why new files cannot be made in `folder` (an existing one); "" when they can.
std::string WriteProblem(const std::string& folder) {
  const int fd = OpenProbe(folder);
  if (fd < 0) return SystemReason(errno);
  ::close(fd);
  return {};
}

// Why the journal would find no room in `folder` (an existing one); "" when it would, or when the
// file system cannot reserve room at all (the journal then goes on without).
std::string RoomProblem(const std::string& folder) {
  const int fd = OpenProbe(folder);
  if (fd < 0) return SystemReason(errno);
  const off_t bytes = journal::RunJournal::ReservedBytes();
  std::string problem;
  if (::fallocate(fd, 0, 0, bytes) != 0 && errno != EOPNOTSUPP) {
    problem = "there is no room for the run's journal (" +
              std::to_string(bytes / (1024 * 1024) + 1) +
              " MB for the longest run): " + SystemReason(errno);
  }
  ::close(fd);  // gives the room back
  return problem;
}

// The file as the operator finds it: its path below the program folder.
std::string Named(const PlannedFile& file, const std::string& program_folder) {
  const std::string folder = file.folder.starts_with(program_folder)
                                 ? file.folder.substr(program_folder.size())
                                 : file.folder;
  return folder + Shortened(file.name);
}

}  // namespace

std::vector<PlannedFile> PlannedRunFiles(const ResultSources& s) {
  const std::string stem = ResultFileStem(s);
  const std::string& tag = s.score_tag;
  const std::string user_folder = s.program_folder + (s.user_id.empty() ? "" : s.user_id + "/");
  std::vector<PlannedFile> files = {
      {user_folder + "Events/", EventFileName(s), "result file"},
      {user_folder, TrackingFileName(s), "result file"},
      {user_folder, MemoryFileName(s), "result file"},
      {user_folder + "Logs/", MemoryCheckFileName(s), "result file"},
      {user_folder + "Logs/", s.user_id + "DualTaskLog.txt", "log"},
      // The picture goes through a save file, whose name has 7 more characters while it is written.
      {user_folder + "Logs/", stem + "Report" + tag + ".png.XXXXXX", "report"},
      {user_folder + "Logs/", stem + "Report" + tag + ".pdf", "report"},
      {user_folder + "Journal/", journal::RunJournal::FileNameFor(s), "run journal"},
  };
  // The behavioural dataset: the longest names of the run's own files, and the dataset's.
  const std::string root = s.program_folder + "bids/";
  const std::string subject = bids::LabelOf(s.user_id);
  const std::string session = s.session_id.empty() ? std::string() : bids::LabelOf(s.session_id);
  std::string session_folder = root + "sub-" + subject + "/";
  if (!session.empty()) session_folder += "ses-" + session + "/";
  const std::string beh = session_folder + "beh/";
  const std::string prefix = bids::SubjectSessionPrefix(subject, session);
  const int32_t first = std::max<int32_t>(s.run_number, 1);
  const int32_t index = std::max(first, bids::NextFreeRunIndex(beh, prefix, first));
  const std::string run = bids::RunPrefix(prefix, index);
  for (const char* suffix : {"_beh.tsv", "_beh.json", "_recording-tracking_physio.tsv.gz",
                             "_recording-cursor_physio.tsv.gz"}) {
    files.push_back({beh, run + suffix, "dataset file"});
  }
  files.push_back({session_folder, prefix + "_scans.tsv", "dataset file"});
  files.push_back({root, "dataset_description.json", "dataset file"});
  return files;
}

std::string RunOutputProblem(const ResultSources& sources) {
  // The user id's own limits first: their message says what to change.
  if (std::string problem = ResultNameProblem(sources.program_folder, sources.user_id,
                                              sources.run_tag, sources.training, sources.score_tag);
      !problem.empty()) {
    return problem;
  }
  const std::string advice = " Choose a shorter user id or session id.";
  std::map<std::string, ExistingAncestor> ancestors;
  std::map<std::string, std::string> write_problems;
  for (const PlannedFile& file : PlannedRunFiles(sources)) {
    const std::string named = Named(file, sources.program_folder);
    auto [place, fresh] = ancestors.try_emplace(file.folder);
    if (fresh) place->second = NearestExisting(file.folder);
    const ExistingAncestor& existing = place->second;
    if (!existing.blocker.empty()) {
      return "The " + file.what + " \"" + named + "\" cannot be written: \"" + existing.blocker +
             "\" is in the way of its folder " + file.folder + ".";
    }
    const long name_max = NameMax(existing.path);
    if (static_cast<long>(file.name.size()) > name_max) {
      return "The " + file.what + " \"" + Shortened(file.name) + "\" would have " +
             std::to_string(file.name.size()) + " characters, and this system takes at most " +
             std::to_string(name_max) + "." + advice;
    }
    const std::size_t length = file.folder.size() + file.name.size();
    if (static_cast<long>(length) >= PathMax(existing.path)) {
      return "The path of the " + file.what + " \"" + Shortened(file.name) + "\" would be " +
             std::to_string(length) + " characters long, more than this system takes." + advice;
    }
    auto [known, untested] = write_problems.try_emplace(existing.path);
    if (untested) known->second = WriteProblem(existing.path);
    if (!known->second.empty()) {
      return "The " + file.what + " \"" + named + "\" cannot be written: the folder " +
             existing.path + " does not take new files (" + known->second +
             "). The run's results could not be kept.";
    }
  }
  const std::string journal_folder =
      sources.program_folder + (sources.user_id.empty() ? "" : sources.user_id + "/") + "Journal/";
  const ExistingAncestor journal_place = NearestExisting(journal_folder);
  if (const std::string problem = RoomProblem(journal_place.path); !problem.empty()) {
    return "The run cannot be kept safe in " + journal_place.path + ": " + problem + ".";
  }
  return {};
}

}  // namespace dualtask
