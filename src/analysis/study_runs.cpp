/*
 * Gathers the runs of a program folder, one record per block of each participant's event files.
 * The dataset under bids/ is read first into a map keyed by stem, tag and block, so that each
 * block can look up its dataset run later. Each event file is then paired by name with its memory
 * search file, whose scores are matched to the blocks by position. Paths are sorted, because a
 * directory iterator promises no order.
 */
#include "analysis/study_runs.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace dualtask::analysis {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, just as an empty file does, so callers find
// no rows. Binary mode leaves carriage returns in place; the line readers strip them.
std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The result has one cell more than the line has tabs: "a\t\tb" gives "a", "" and "b", and an
// empty line gives one empty cell.
std::vector<std::string> Cells(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::vector<std::string> cells;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = line.find('\t', start);
    cells.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
    if (tab == std::string::npos) return cells;
    start = tab + 1;
  }
}

// A tab-separated table with a header line, as rows of named cells.
std::vector<std::map<std::string, std::string>> ReadTable(const fs::path& path) {
  std::vector<std::map<std::string, std::string>> rows;
  std::istringstream in(ReadWhole(path));
  std::string line;
  if (!std::getline(in, line)) return rows;
  const std::vector<std::string> header = Cells(line);
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const std::vector<std::string> cells = Cells(line);
    std::map<std::string, std::string> row;
    // A short row lacks the keys of its missing columns, and cells beyond the header are dropped.
    for (std::size_t i = 0; i < header.size() && i < cells.size(); ++i) row[header[i]] = cells[i];
    rows.push_back(std::move(row));
  }
  return rows;
}

// Reads the digits right after the key: "_run-" in "x_run-02_y.tsv" gives 2, as atoi stops at the
// underscore. Without the key the result is 0.
int32_t IndexInName(const std::string& name, const std::string& key) {
  const std::size_t at = name.find(key);
  if (at == std::string::npos) return 0;
  return static_cast<int32_t>(std::atoi(name.c_str() + at + key.size()));
}

// The dataset's runs that name their place in the lab's files, by "<stem>\t<tag>\t<block>".
std::map<std::string, DatasetRun> DatasetRuns(const fs::path& root) {
  std::map<std::string, DatasetRun> runs;
  std::error_code error;
  if (!fs::is_directory(root, error)) return runs;
  for (fs::recursive_directory_iterator it(root, error), end; it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!name.ends_with("_scans.tsv")) continue;
    const fs::path folder = it->path().parent_path();
    const std::string session =
        folder.filename().string().starts_with("ses-") ? folder.filename().string().substr(4) : "";
    for (auto& row : ReadTable(it->path())) {
      // Looking up an absent column inserts an empty cell, so a table without the legacy columns
      // adds no runs.
      if (row["legacy_stem"].empty() || row["legacy_block"].empty() ||
          row["legacy_block"] == "n/a") {
        continue;
      }
      DatasetRun run;
      run.session = session;
      run.run = IndexInName(row["filename"], "_run-");
      run.acq_time = row["acq_time"] == "n/a" ? "" : row["acq_time"];
      run.simulated = row["simulated"] == "yes";
      for (auto& trial : ReadTable(folder / row["filename"])) {
        const auto late = trial.find("refreshes_late");
        // A trial without a figure gets no entry, which keeps "not known" apart from 0, a frame on
        // time.
        if (late == trial.end() || late->second == "n/a") continue;
        run.refreshes_late[std::atoi(trial["trial"].c_str())] = std::atoll(late->second.c_str());
      }
      const std::string tag = row["legacy_tag"] == "n/a" ? "" : row["legacy_tag"];
      // ReadStudyRuns must build this same key. The block is compared as text, so "1" matches and
      // "01" does not. Of two rows with one key, the later stays.
      runs[row["legacy_stem"] + "\t" + tag + "\t" + row["legacy_block"]] = std::move(run);
    }
  }
  return runs;
}

// The memory search file's table rows, block by block: Nom, Score and Track errors.
std::vector<std::vector<StudyRun::Scores>> MemoryFileScores(const fs::path& path) {
  std::vector<std::vector<StudyRun::Scores>> blocks;
  std::istringstream in(ReadWhole(path));
  bool in_table = false;
  std::size_t nominal = 0;
  std::size_t score = 0;
  std::size_t errors = 0;
  std::size_t rt = 0;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "Parameters.") {
      // A block counts even if no table follows, which keeps positions in step with the event
      // file's blocks.
      blocks.emplace_back();
      in_table = false;
    } else if (line.starts_with("Trial\tClock time\tStim")) {
      const std::vector<std::string> header = Cells(line);
      for (std::size_t i = 0; i < header.size(); ++i) {
        if (header[i] == "Nom") nominal = i;
        if (header[i] == "Score") score = i;
        if (header[i] == "Track errors") errors = i;
        if (header[i] == "RT") rt = i;
      }
      // A header before the first "Parameters." opens no table, since blocks.back() needs a block
      // to exist.
      in_table = !blocks.empty();
    } else if (in_table && !line.empty()) {
      const std::vector<std::string> cells = Cells(line);
      // Rows that end before the rightmost wanted column are passed over, which keeps the indexing
      // below in range.
      if (cells.size() <= std::max({nominal, score, errors, rt})) continue;
      StudyRun::Scores row;
      if (cells[rt] != "?") row.rt_ms = std::atoll(cells[rt].c_str());
      row.nominal = std::atoi(cells[nominal].c_str());
      row.score = std::atoi(cells[score].c_str());
      row.tracking_errors = std::atoi(cells[errors].c_str());
      blocks.back().push_back(row);
    }
  }
  return blocks;
}

std::vector<fs::path> Sorted(const fs::path& folder) {
  std::vector<fs::path> paths;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

}  // namespace

std::vector<StudyRun> ReadStudyRuns(const std::string& program_folder) {
  const fs::path root(program_folder);
  const std::map<std::string, DatasetRun> dataset = DatasetRuns(root / "bids");
  std::vector<StudyRun> runs;
  std::error_code error;
  for (const fs::path& user : Sorted(root)) {
    if (user.filename() == "bids" || !fs::is_directory(user / "Events", error)) continue;
    for (const fs::path& file : Sorted(user / "Events")) {
      const std::string name = file.filename().string();
      // The last "Events" splits the name, so a stem may contain the word itself.
      const std::size_t at = name.rfind("Events");
      if (at == std::string::npos || at == 0 || !name.ends_with(".txt")) continue;
      const std::string stem = name.substr(0, at);
      // For "S07EventsDL.txt", 15 characters with "Events" at 3, the length is 15 - 4 - 3 - 6 = 2,
      // which gives "DL".
      const std::string tag = name.substr(at + 6, name.size() - 4 - at - 6);
      std::vector<report::LegacyRun> blocks = report::ParseEventFile(ReadWhole(file));
      const std::vector<std::vector<StudyRun::Scores>> scores =
          MemoryFileScores(user / (stem + "Mem" + tag + ".txt"));
      for (std::size_t b = 0; b < blocks.size(); ++b) {
        StudyRun run;
        run.participant = user.filename().string();
        run.stem = stem;
        run.tag = tag;
        run.block = static_cast<int32_t>(b + 1);
        run.event_file = file.string();
        run.legacy = std::move(blocks[b]);
        // The folder and file names replace whatever participant and session the parser set.
        run.legacy.inputs.header.participant = run.participant;
        run.legacy.inputs.header.session = stem + tag;
        run.simulated = run.legacy.inputs.header.simulated;
        if (b < scores.size()) run.scores = scores[b];
        const auto link = dataset.find(stem + "\t" + tag + "\t" + std::to_string(run.block));
        if (link != dataset.end()) {
          run.dataset = link->second;
          // Either source is enough to mark a run as simulated; the dataset cannot clear the
          // file's own mark.
          run.simulated = run.simulated || link->second.simulated;
        }
        runs.push_back(std::move(run));
      }
    }
  }
  return runs;
}

}  // namespace dualtask::analysis
