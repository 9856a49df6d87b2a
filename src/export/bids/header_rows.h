#pragma once

// Rows added to the dataset's shared tables (participants.tsv, scans.tsv) by the names of their
// columns: a table written by an older program keeps its own columns, and a newer one's rows fit
// the header they find.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dualtask::bids {

// A row as (column, cell) pairs, the first pair the key that names the row.
using NamedCells = std::vector<std::pair<std::string, std::string>>;

// Appends `row` to the table at `path`, creating it with the row's columns as its header when
// missing. The cells follow the file's header: a column the row does not know is "n/a", a cell
// the header has no column for is left out. A file that holds a row with the same key already is
// left as it is. False when the file cannot be read or written.
// With `order_column`, the row goes before the first row whose cell in that column is later than
// its own (cells "n/a" are passed over), so that a table kept in that column's order stays so;
// the table is then replaced whole, by a file that gets the table's name only once written.
bool AddRowByHeader(const std::string& path, const NamedCells& row,
                    std::string_view order_column = {});

}  // namespace dualtask::bids
