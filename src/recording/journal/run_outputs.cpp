/*
 * Works out what a run's end will write and under which names, before any of it is written. The
 * name functions build paths relative to the program folder from the run's `ResultSources`, and
 * `OutputsAboutToBeWritten` gathers them in one plan: result files, then post-run outputs, then
 * the log. The names are appended directly to `program_folder`, so that string must end in "/".
 */
#include "recording/journal/run_outputs.h"

#include <filesystem>
#include <system_error>

#include "recording/post_run_outputs.h"
#include "recording/run_names.h"

namespace dualtask::journal {

namespace {

// The user's folder below the program folder, with its "/"; an empty id has none of its own.
std::string UserFolder(const ResultSources& sources) {
  return sources.user_id.empty() ? std::string() : sources.user_id + "/";
}

}  // namespace

std::vector<std::string> ResultFileNames(const ResultSources& sources) {
  const std::string user = UserFolder(sources);
  return {user + "Events/" + EventFileName(sources), user + TrackingFileName(sources),
          user + MemoryFileName(sources), user + "Logs/" + MemoryCheckFileName(sources)};
}

std::string LogFileName(const ResultSources& sources) {
  return LogFileName(sources, RunStartStamp(sources));
}

std::string LogFileName(const ResultSources& sources, const std::string& stamp) {
  // Without a stamp there is no name of the run's own to form, so the latest log's name stands in.
  if (stamp.empty()) return LatestLogFileName(sources);
  return UserFolder(sources) + "Logs/" + RunLogFileName(sources, stamp);
}

std::string LatestLogFileName(const ResultSources& sources) {
  return UserFolder(sources) + "Logs/" + sources.user_id + "DualTaskLog.txt";
}

OutputsBegun OutputsAboutToBeWritten(const ResultSources& sources,
                                     const std::string& program_folder,
                                     const std::vector<PostRunOutput>& outputs) {
  OutputsBegun plan;
  plan.now = sources.now;
  const auto file = [&](const std::string& name) {
    std::error_code error;
    const bool existed = std::filesystem::exists(program_folder + name, error);
    const std::uintmax_t size = std::filesystem::file_size(program_folder + name, error);
    // `file_size` sets `error` afresh, so the failure tested below is its own and not one left by
    // `exists`. A file that is not there yet is planned with size 0.
    plan.outputs.push_back({name, existed, error ? 0 : static_cast<uint64_t>(size)});
  };
  for (const std::string& name : ResultFileNames(sources)) file(name);
  // These carry their own names rather than paths, so no file is looked up for them.
  for (const PostRunOutput& output : outputs) plan.outputs.push_back({output.name});
  file(LogFileName(sources));
  return plan;
}

}  // namespace dualtask::journal
