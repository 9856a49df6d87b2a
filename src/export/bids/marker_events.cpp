/*
 * Turns marker rows into the text of an event table and into the JSON that describes its columns.
 * The table builder here serves rows that stand alone, such as the exercise's, while the
 * descriptions of the write columns and the counts are shared with the run's own event file and
 * sidecar. Nothing is written to disk here: the caller gets text or JSON and stores it. A column
 * added to the table needs its description added too, in the same order.
 */
#include "export/bids/marker_events.h"

#include <map>
#include <set>

#include "export/bids/sidecar_column.h"
#include "export/bids/text_cells.h"
#include "trigger/marker_table.h"

namespace dualtask::bids {

namespace {

// The monotonic clock keeps nanoseconds, so that it can be lined up with other programs' stamps.
constexpr int kClockDecimals = 9;

// Counts the rows the device took; the result is at most rows.size(), so the subtraction for the
// unsent ones cannot wrap.
uint32_t SentCount(const std::vector<MarkerRow>& rows) {
  uint32_t sent = 0;
  for (const MarkerRow& row : rows) sent += row.sent ? 1 : 0;
  return sent;
}

}  // namespace

std::string MarkerEventTable(const std::vector<MarkerRow>& rows) {
  std::string text = "onset\tduration\tvalue\ttrial_type\tsent\twrite_time\twrite_clock\tdelay\n";
  for (const MarkerRow& row : rows) {
    text += FixedText(row.onset_s, kTimeDecimals);
    text += "\t0\t" + std::to_string(row.code);
    text += '\t' + CellText(row.what);
    text += row.sent ? "\t1" : "\t0";
    // A marker that was not sent has no write to time, so its three cells are n/a and the row
    // keeps its eight columns.
    if (row.sent) {
      text += '\t' + FixedText(row.written_s, kTimeDecimals);
      text += '\t' + FixedText(row.monotonic_s, kClockDecimals);
      text += '\t' + FixedText(row.delay_s, kTimeDecimals);
    } else {
      text += "\tn/a\tn/a\tn/a";
    }
    text += '\n';
  }
  return text;
}

JsonValue MarkerEventSidecar(const RunMarkers& markers, bool exercise) {
  // Picks the rows that the table beside this sidecar was made from, so that the levels and counts
  // below speak of the same markers.
  const std::vector<MarkerRow>& rows = exercise ? markers.exercise_rows : markers.rows;
  const std::string run = exercise ? "the exercise run" : "the run";
  JsonValue d = JsonValue::MakeObject();
  d.Add("onset", Column("Onset",
                        "Run time of the onset the marker marks: the time the program "
                        "recorded for it, from the start of " +
                            run + ".",
                        "s"));
  d.Add("duration", Column("Duration", "Markers mark instants.", "s"));
  JsonValue value =
      Column("Marker code", "The byte written to the marker output (" + markers.output + ").");
  // One code can stand for several markers. The map orders the codes and the set drops repeated
  // names: code 4 seen as "b", "a" and "b" becomes "4": "a, b".
  std::map<int, std::set<std::string>> names;
  for (const MarkerRow& row : rows) names[row.code].insert(row.what);
  JsonValue levels = JsonValue::MakeObject();
  for (const auto& [code, whats] : names) {
    std::string text;
    for (const std::string& what : whats) text += (text.empty() ? "" : ", ") + what;
    levels.Add(std::to_string(code), text);
  }
  value.Add("Levels", levels);
  d.Add("value", value);
  JsonValue type = Column("Marker", "What the marker marks.");
  JsonValue type_levels = JsonValue::MakeObject();
  // Lists the whole marker table, whether or not this run had each marker, unlike the codes above,
  // which come from the rows.
  for (const trigger::MarkerInfo& info : trigger::MarkerTable()) {
    type_levels.Add(info.name, info.description);
  }
  type.Add("Levels", type_levels);
  d.Add("trial_type", type);
  AddMarkerWriteColumns(d, rows, exercise);
  return d;
}

// RunEventSidecar calls this too, so both kinds of event file describe these columns in the same
// words.
void AddMarkerWriteColumns(JsonValue& d, const std::vector<MarkerRow>& rows, bool exercise) {
  JsonValue sent =
      Column("Sent",
             "1 when the device took the byte; 0 when it was not sent (the port failed or did not "
             "take it at once). In " +
                 std::string(exercise ? "the exercise run " : "this run ") +
                 std::to_string(SentCount(rows)) + " sent, " +
                 std::to_string(rows.size() - SentCount(rows)) + " not sent.");
  JsonValue sent_levels = JsonValue::MakeObject();
  sent_levels.Add("0", "not sent");
  sent_levels.Add("1", "sent");
  sent.Add("Levels", sent_levels);
  d.Add("sent", sent);
  d.Add("write_time",
        Column("Write time", "Run time at which the write of the byte returned.", "s"));
  d.Add("write_clock", Column("Write clock",
                              "The system's monotonic clock (CLOCK_MONOTONIC) when the write "
                              "of the byte returned.",
                              "s"));
  d.Add("delay", Column("Delay",
                        "From the onset to the return of the write; for an answer, from the "
                        "moment the system stamped its input.",
                        "s"));
}

void AddMarkerCounts(const RunMarkers& markers, JsonValue& sidecar) {
  sidecar.Add("MarkerOutput", markers.output);
  // Counts the run's own rows only; the exercise's rows are left out.
  sidecar.Add("MarkersSent", SentCount(markers.rows));
  sidecar.Add("MarkersNotSent", markers.not_sent);
}

}  // namespace dualtask::bids
