#include "recording/post_run_outputs.h"

#include "export/bids/run_export.h"

namespace dualtask {

const std::vector<PostRunOutput>& PostRunOutputs() {
  static const std::vector<PostRunOutput> outputs = {
      {"BIDS dataset", &bids::WriteBidsRunOutput},
  };
  return outputs;
}

bool WritePostRunOutputs(const ResultSources& sources,
                         const std::function<void(const PostRunOutput&)>& on_complete) {
  bool all = true;
  for (const PostRunOutput& output : PostRunOutputs()) {
    if (!output.write(sources)) {
      all = false;
    } else if (on_complete) {
      on_complete(output);
    }
  }
  return all;
}

std::string LogFilePathFor(const std::string& program_folder, const std::string& user_id) {
  const std::string user_folder =
      user_id.empty() ? program_folder : EnsureSubfolder(program_folder, user_id);
  std::string logs = user_folder.empty() ? std::string() : EnsureSubfolder(user_folder, "Logs");
  if (logs.empty()) logs = program_folder + (user_id.empty() ? "" : user_id + "/") + "Logs/";
  return logs + user_id + "DualTaskLog.txt";
}

}  // namespace dualtask
