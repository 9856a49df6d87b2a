/*
 * Adds a row to a tab-separated table, placing its cells by the names in the table's header.
 * AddRowByHeader creates a missing table; otherwise it reads the whole text, stops if the key is
 * present, and fits the row to the columns found. RowAfter then decides between appending in place
 * and splicing the row in, which rewrites the table through ReplaceTable.
 */
#include "export/bids/header_rows.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "export/bids/dataset_files.h"
#include "export/bids/text_cells.h"

namespace dualtask::bids {
namespace {

// Empty cells between tabs are kept, but one after the last tab is lost: "a\t" gives one cell. A
// row can thus have fewer cells than the header, and callers must check before indexing.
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

// Where the first row of `table` begins whose cell in `order_column` is later than the new row's
// (`fitted`, in the table's columns); npos when none is, or the table has no such column.
std::size_t RowAfter(const std::string& table, const std::vector<std::string>& columns,
                     const std::vector<std::string>& fitted, std::string_view order_column) {
  const auto column = std::find(columns.begin(), columns.end(), order_column);
  if (order_column.empty() || column == columns.end()) return std::string::npos;
  const auto at = static_cast<std::size_t>(column - columns.begin());
  const std::string& ours = fitted[at];
  // A row without a value to order by has no place among the others and goes to the end.
  if (ours == kMissing) return std::string::npos;
  std::size_t line = table.find('\n');
  while (line != std::string::npos && line + 1 < table.size()) {
    const std::size_t begin = line + 1;
    line = table.find('\n', begin);
    std::string text =
        table.substr(begin, line == std::string::npos ? std::string::npos : line - begin);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    const std::vector<std::string> cells = Split(text);
    // Cells compare as text, so the column's values must sort that way: "10" comes before "9".
    // With rows 08 and 10, a new 09 gets the offset where the 10 row begins. Equal cells do not
    // stop the search, so the new row follows its equals.
    if (at < cells.size() && cells[at] != kMissing && cells[at] > ours) return begin;
  }
  return std::string::npos;
}

// Replaces the table at `path` by `bytes`: a hidden file beside it, named only once whole, is
// renamed over it, so that a reader never sees a table cut short.
bool ReplaceTable(const std::string& path, const std::string& bytes) {
  const std::filesystem::path target(path);
  const std::string part =
      (target.parent_path() / ("." + target.filename().string() + ".new")).string();
  std::error_code ignored;
  // A leftover from a run that was cut off would make WriteNewFile fail, and with it every later
  // replacement.
  std::filesystem::remove(part, ignored);
  if (!WriteNewFile(part, bytes)) return false;
  std::error_code error;
  // Both names are in one folder, so the rename stays within a file system and swaps the table in
  // one step. If it fails, the old table remains.
  std::filesystem::rename(part, path, error);
  if (error) std::filesystem::remove(part, ignored);
  return !error;
}

}  // namespace

bool AddRowByHeader(const std::string& path, const NamedCells& row, std::string_view order_column) {
  if (row.empty()) return false;
  std::vector<std::string> header;
  std::vector<std::string> cells;
  for (const auto& [column, cell] : row) {
    header.push_back(column);
    cells.push_back(cell);
  }
  std::error_code error;
  // When creation fails, perhaps because another process has just made the table, control falls
  // through and the row is added to what is there.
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
  // The tab keeps key "sub-1" from matching a row of "sub-10"; the second comparison below catches
  // a row that consists of the key alone.
  const std::string lead = row.front().second + "\t";
  while (std::getline(lines, line)) {
    if (line.compare(0, lead.size(), lead) == 0 || line == row.front().second) return true;
  }
  std::vector<std::string> fitted;
  // With the header participant_id, age, user_id, a row that knows no age becomes "sub-07", "n/a",
  // "07".
  for (const std::string& column : columns) {
    std::string cell(kMissing);
    for (const auto& [name, value] : row) {
      if (name == column) cell = value;
    }
    fitted.push_back(cell);
  }
  const std::size_t before = RowAfter(existing, columns, fitted, order_column);
  if (before != std::string::npos) {
    return ReplaceTable(path,
                        existing.substr(0, before) + Joined(fitted) + existing.substr(before));
  }
  std::string text = Joined(fitted);
  // Without this, a table whose last line has no line break would get the new row glued to that
  // line.
  if (!existing.empty() && existing.back() != '\n') text.insert(text.begin(), '\n');
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << text;
  // Flushed before the state is tested, since a write error may appear only when the buffer is
  // emptied.
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace dualtask::bids
