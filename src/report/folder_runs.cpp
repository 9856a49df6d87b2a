/*
 * Counts real and simulated runs below a program folder from two sources: the "Parameters." blocks
 * in each user's event files and, for users without an Events folder, the rows of
 * bids/participants.tsv. The event files are read first, because the user names gathered there
 * decide which table rows still count. Whether the dataset holds simulated participants is
 * answered from the table alone.
 */
#include "report/folder_runs.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

namespace dualtask::report {
namespace {

namespace fs = std::filesystem;

// A line ending in a tab yields no last empty cell, and an empty line no cells, so the caller
// checks an index against the size before use.
std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::stringstream in(line);
  for (std::string cell; std::getline(in, cell, '\t');) {
    if (!cell.empty() && cell.back() == '\r') cell.pop_back();
    cells.push_back(cell);
  }
  return cells;
}

// participants.tsv's rows as (user id, simulated); simulated is "" where the table has no such
// column (a dataset begun before it had one).
std::vector<std::pair<std::string, std::string>> DatasetParticipants(const fs::path& folder) {
  std::vector<std::pair<std::string, std::string>> rows;
  std::ifstream in(folder / "bids" / "participants.tsv", std::ios::binary);
  std::string line;
  if (!std::getline(in, line)) return rows;
  const std::vector<std::string> header = Cells(line);
  std::size_t user = header.size();
  std::size_t simulated = header.size();
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (header[i] == "user_id") user = i;
    if (header[i] == "simulated") simulated = i;
  }
  while (std::getline(in, line)) {
    const std::vector<std::string> cells = Cells(line);
    rows.emplace_back(user < cells.size() ? cells[user] : "",
                      simulated < cells.size() ? cells[simulated] : "");
  }
  return rows;
}

void CountEventFile(const fs::path& file, FolderRuns& runs) {
  std::ifstream in(file, std::ios::binary);
  bool in_block = false;
  bool simulated = false;
  // A block is counted only once it has ended, because its "Simulated" line comes after the
  // "Parameters." that opens it; text before the first block counts for nothing.
  const auto close_block = [&] {
    if (in_block) ++(simulated ? runs.simulated : runs.real);
  };
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "Parameters.") {
      close_block();
      in_block = true;
      simulated = false;
    } else if (line.starts_with("  Simulated") && line.find(": yes") != std::string::npos) {
      simulated = true;
    }
  }
  close_block();
}

}  // namespace

FolderRuns CountFolderRuns(const std::string& program_folder) {
  FolderRuns runs;
  std::error_code error;
  std::set<std::string> users;
  for (const fs::directory_entry& user : fs::directory_iterator(program_folder, error)) {
    const fs::path events = user.path() / "Events";
    if (user.path().filename() == "bids" || !fs::is_directory(events, error)) continue;
    // Noted even when no event file holds a block, so the table cannot add this user later.
    users.insert(user.path().filename().string());
    for (const fs::directory_entry& file : fs::directory_iterator(events, error)) {
      const std::string name = file.path().filename().string();
      if (name.find("Events") != std::string::npos && name.ends_with(".txt")) {
        CountEventFile(file.path(), runs);
      }
    }
  }
  for (const auto& [user, simulated] : DatasetParticipants(program_folder)) {
    if (users.count(user) > 0) continue;
    // A user known only from the table counts as one run, and as a real one unless the cell is
    // exactly "yes", so also when the column is absent.
    ++(simulated == "yes" ? runs.simulated : runs.real);
  }
  return runs;
}

bool DatasetHoldsSimulatedParticipants(const std::string& program_folder) {
  for (const auto& row : DatasetParticipants(program_folder)) {
    if (row.second == "yes") return true;
  }
  return false;
}

}  // namespace dualtask::report
