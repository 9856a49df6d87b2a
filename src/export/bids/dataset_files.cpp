/*
 * Builds the texts that describe the dataset as a whole and creates files without ever replacing
 * one. EnsureDatasetFiles passes its texts through WriteIfMissing to WriteNewFile, and
 * WriteNewGzipFile compresses in memory before handing its result to the same function.
 * WriteNewFile first tries an unnamed file that is linked into place and falls back to an
 * exclusive open where that is not supported. Participant rows go to AddRowByHeader, which in turn
 * creates its table through WriteNewFile. Nothing is kept in memory between calls: whether a file
 * exists is the only state.
 */
#include "export/bids/dataset_files.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "export/bids/header_rows.h"
#include "export/bids/json_text.h"
#include "export/bids/labels.h"
#include "export/bids/text_cells.h"

namespace dualtask::bids {
namespace {

constexpr std::string_view kBidsVersion = "1.8.0";

// The error_code overload does not throw; a path that cannot be examined counts as absent, so the
// caller goes on to try the write and reports that result.
bool Exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

// The second Exists covers another process creating the file between the first check and the
// write: WriteNewFile then fails, yet the file is there, which is all the caller asked for.
bool WriteIfMissing(const std::string& path, std::string_view bytes) {
  return Exists(path) || WriteNewFile(path, bytes) || Exists(path);
}

std::string DatasetDescription(const DatasetIdentity& identity) {
  JsonValue d = JsonValue::MakeObject();
  d.Add("Name", "Dual task: compensatory tracking and memory search");
  d.Add("BIDSVersion", kBidsVersion);
  d.Add("DatasetType", "raw");
  // Built apart from `d` because the array below takes a copy: whatever is added to `program`
  // after that would not reach the description.
  JsonValue program = JsonValue::MakeObject();
  program.Add("Name", "dualtask");
  program.Add("Version", identity.program_version);
  if (identity.simulation.empty()) {
    program.Add("Description", "Written after every real run, beside the lab's own result files.");
    d.Add("GeneratedBy", JsonValue::Array{program});
    return d.Text();
  }
  program.Add("Description",
              "Written after every run the simulator played, as after a real run; the runs' "
              "scans.tsv and participants.tsv say which runs were simulated.");
  JsonValue simulator = JsonValue::MakeObject();
  simulator.Add("Name", "dualtask-sim");
  simulator.Add("Version", identity.program_version);
  simulator.Add("Description", "Simulated participants, not people: " + identity.simulation);
  // The simulator comes first and the program that wrote the files second; for a lab's own dataset
  // the list holds the program alone.
  d.Add("GeneratedBy", JsonValue::Array{simulator, program});
  return d.Text();
}

constexpr std::string_view kReadme =
    "Dual task: compensatory tracking and memory search\n"
    "\n"
    "Each participant keeps a cursor on a centre line against an unstable drift (tracking) while\n"
    "answering, for every probe digit shown, whether it belongs to a memorised set of four digits\n"
    "(memory search). Every real run of the program adds one run to this dataset:\n"
    "\n"
    "- *_beh.tsv: one row per memory search trial; *_beh.json describes every column and holds "
    "the\n"
    "  run's parameters and scores.\n"
    "- *_recording-tracking_physio.tsv.gz: the tracking task, one row per second (AAE, RMS, "
    "boundary\n"
    "  errors, samples).\n"
    "- *_recording-cursor_physio.tsv.gz: the cursor trace, one row per tracking step (only when "
    "the\n"
    "  program was set to remember movements).\n"
    "- sub-*_scans.tsv: every run's trial table and the time the run started.\n"
    "\n"
    "Participant and session labels are the program's user and session ids when those consist of\n"
    "letters and digits only; other ids keep their letters and digits followed by \"x\" and eight\n"
    "hexadecimal digits of a hash of the id. The original ids are in participants.tsv and in "
    "every\n"
    "run's sidecar. A run never replaces an earlier one: it takes the first free run index at or\n"
    "above the program's run number (1 when there is none).\n";

std::string ParticipantsSidecar() {
  JsonValue d = JsonValue::MakeObject();
  JsonValue& user = d.Add("user_id", JsonValue::MakeObject());
  user.Add("LongName", "User id");
  user.Add("Description",
           "The participant's id as the program wrote it in the names of the result files and "
           "their folder: a whole number has at least two digits (entered 7, written 07), other "
           "ids are kept as entered; participant_id is the label made from it.");
  // Members live in a vector, so adding this one can move the earlier ones: `user` must be filled
  // before this line and not used after it.
  JsonValue& simulated = d.Add("simulated", JsonValue::MakeObject());
  simulated.Add("LongName", "Simulated");
  simulated.Add("Description",
                "Whether the participant is a simulated one (dualtask-sim) rather than a person, "
                "as the participant's first run in the dataset was.");
  JsonValue levels = JsonValue::MakeObject();
  levels.Add("yes", "a simulated participant, not a person");
  levels.Add("no", "a person");
  simulated.Add("Levels", levels);
  return d.Text();
}

}  // namespace

namespace {

// A single write may take only part of the bytes: of 10000, a return of 4096 leaves 5904 for the
// next round. An interrupted call is repeated, while a return of 0 counts as failure so that the
// loop cannot spin. Empty input succeeds without a call.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The file is written unnamed in its folder and given its name only once whole: a program cut off
// in the middle leaves no part of it, so a file of the dataset that exists is complete. Linking
// fails when the name exists, so the file is still never made twice. -1: the folder's file system
// makes no unnamed files; 0: not written; 1: written.
int WriteNewFileWhole(const std::string& path, std::string_view bytes) {
  // The unnamed file has to be made in the target's own folder, since a link cannot cross file
  // systems. The slash is kept so that "/x" gives "/" rather than an empty name; a path without a
  // slash gives the current folder.
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  // These three codes mean that unnamed files are not supported here (EISDIR comes from a kernel
  // that does not know the flag), so the caller may try the other way. Other errors, such as a
  // missing folder or no permission, are final.
  if (fd < 0) return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL ? -1 : 0;
  bool ok = WriteAll(fd, bytes);
  if (ok) {
    // The entry under /proc/self/fd is a symbolic link to the open file; AT_SYMLINK_FOLLOW makes
    // linkat name that file instead of the link itself. The descriptor must therefore stay open
    // until the link is made. If no name was given, closing it discards the data.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    ok = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
  }
  ::close(fd);
  return ok ? 1 : 0;
}

}  // namespace

bool WriteNewFile(const std::string& path, std::string_view bytes) {
  // Only -1 leads to the fallback below; 0 is returned as false at once, which includes the case
  // of a name that is already taken.
  if (const int whole = WriteNewFileWhole(path, bytes); whole >= 0) return whole == 1;
  // The "x" makes fopen fail when the file exists, so the fallback does not overwrite either. It
  // also means that the remove below can only hit a file this call created.
  std::FILE* file = std::fopen(path.c_str(), "wbx");
  if (file == nullptr) return false;
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose stands first so that it runs even after a failed write; it also flushes the buffer, so
  // a full disk may show up only here.
  ok = (std::fclose(file) == 0) && ok;
  if (!ok) std::remove(path.c_str());
  return ok;
}

bool WriteNewGzipFile(const std::string& path, std::string_view bytes) {
  // Zeroed fields select zlib's default allocators, so the structure must be cleared before
  // deflateInit2 reads it.
  z_stream stream{};
  // 15 + 16: a gzip header and trailer around the deflate stream.
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return false;
  }
  // deflateBound gives the largest size the compressed data can reach with these settings, so one
  // deflate call with Z_FINISH can take the whole input and no output loop is needed.
  std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  // Cuts the buffer from its upper bound to the bytes actually produced; the padding would
  // otherwise end up in the file behind the gzip trailer.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  // Checked only after deflateEnd, so that the compressor's memory is released on failure too.
  // Anything but Z_STREAM_END means an unfinished stream, and no file is made from it.
  if (status != Z_STREAM_END) return false;
  return WriteNewFile(path, out);
}

bool EnsureDatasetFiles(const std::string& root, const DatasetIdentity& identity) {
  bool ok = WriteIfMissing(root + "dataset_description.json", DatasetDescription(identity));
  // The call stands before `&& ok` so that it runs even when an earlier file failed; the other way
  // round, one failure would skip the remaining files.
  ok = WriteIfMissing(root + "README", kReadme) && ok;
  ok = WriteIfMissing(root + "participants.json", ParticipantsSidecar()) && ok;
  return ok;
}

bool EnsureParticipantRow(const std::string& root, std::string_view label, std::string_view user_id,
                          bool simulated) {
  // participant_id must stay the first pair, because AddRowByHeader takes it as the key: label 07
  // gives "sub-07". If that row exists, the call succeeds and its stored user_id and simulated
  // cells stay as they were.
  return AddRowByHeader(root + "participants.tsv", {{"participant_id", "sub-" + std::string(label)},
                                                    {"user_id", CellText(user_id)},
                                                    {"simulated", simulated ? "yes" : "no"}});
}

}  // namespace dualtask::bids
