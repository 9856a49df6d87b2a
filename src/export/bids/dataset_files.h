#pragma once

// Files of the dataset as a whole, and the writing of new files that never replaces an old one.

#include <string>
#include <string_view>

namespace dualtask::bids {

// Creates `path` with `bytes`; false when it exists already or cannot be written. The file gets
// its name only once it is whole (where the file system makes unnamed files; elsewhere a partly
// written file is removed when the write fails), so a program killed meanwhile leaves none.
bool WriteNewFile(const std::string& path, std::string_view bytes);
// As WriteNewFile, gzip-compressed.
bool WriteNewGzipFile(const std::string& path, std::string_view bytes);

struct DatasetIdentity {
  std::string program_version;
  // A dataset begun by the simulator: its seed and options, as its description names them;
  // empty for a lab's own dataset.
  std::string simulation;
};

// dataset_description.json, README and participants.json, each written only when missing, so an
// edited description is kept. `root` ends in "/". False when a missing file cannot be made.
bool EnsureDatasetFiles(const std::string& root, const DatasetIdentity& identity);

// Adds the participant's row to participants.tsv unless the label has one already; the original
// user id and whether the participant is simulated go beside the label. False when the file
// cannot be read or written.
bool EnsureParticipantRow(const std::string& root, std::string_view label, std::string_view user_id,
                          bool simulated = false);

}  // namespace dualtask::bids
