#include "export/bids/header_rows.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "export/bids/dataset_files.h"
#include "export/bids/text_cells.h"

namespace dualtask::bids {
namespace {

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> cells;
  std::stringstream in(line);
  for (std::string cell; std::getline(in, cell, '\t');) cells.push_back(cell);
  return cells;
}

std::string Joined(const std::vector<std::string>& cells) {
  std::string text;
  for (const std::string& cell : cells) text += (text.empty() ? "" : "\t") + cell;
  return text + "\n";
}

}  // namespace

bool AddRowByHeader(const std::string& path, const NamedCells& row) {
  if (row.empty()) return false;
  std::vector<std::string> header;
  std::vector<std::string> cells;
  for (const auto& [column, cell] : row) {
    header.push_back(column);
    cells.push_back(cell);
  }
  std::error_code error;
  if (!std::filesystem::exists(path, error) && WriteNewFile(path, Joined(header) + Joined(cells))) {
    return true;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream whole;
  whole << in.rdbuf();
  const std::string existing = whole.str();
  std::istringstream lines(existing);
  std::string line;
  if (!std::getline(lines, line)) return false;
  const std::vector<std::string> columns = Split(line);
  const std::string lead = row.front().second + "\t";
  while (std::getline(lines, line)) {
    if (line.compare(0, lead.size(), lead) == 0 || line == row.front().second) return true;
  }
  std::vector<std::string> fitted;
  for (const std::string& column : columns) {
    std::string cell(kMissing);
    for (const auto& [name, value] : row) {
      if (name == column) cell = value;
    }
    fitted.push_back(cell);
  }
  std::string text = Joined(fitted);
  if (!existing.empty() && existing.back() != '\n') text.insert(text.begin(), '\n');
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << text;
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace dualtask::bids
