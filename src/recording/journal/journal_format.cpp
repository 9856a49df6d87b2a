/*
 * Turns a run's parameters, log lines and output records into text payloads and back, and wraps a
 * payload in the length and checksum that make it a frame. Escaping keeps a text on one line, so
 * the decoders can cut at newlines, and names come last on their line so that they may hold
 * spaces. The header is driven by one table of fields, which writing, strict reading and reading
 * after damage all walk. The log and written-file decoders return what lines they could read,
 * while the other strict ones fail as a whole.
 */
#include "recording/journal/journal_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <type_traits>

namespace dualtask::journal {
namespace {

// Copies the value in the machine's own byte order, which is how FrameWord reads it back.
void AppendU32(std::string& out, uint32_t value) {
  char bytes[4];
  std::memcpy(bytes, &value, 4);
  out.append(bytes, 4);
}

}  // namespace

// The backslash itself is escaped so that the way back is unambiguous: a backslash followed by the
// letter n is written as two backslashes and an n, and does not come back as a newline.
std::string Escape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

std::string Unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (text[i] == '\\' && i + 1 < text.size()) {
      ++i;
      // After a backslash, n and r give the control characters; any other character stands for
      // itself, which is how a doubled backslash becomes one.
      out += text[i] == 'n' ? '\n' : text[i] == 'r' ? '\r' : text[i];
    } else {
      out += text[i];
    }
  }
  return out;
}

namespace {

// Every field of the header, so that adding a field of ResultSources means adding one line here.
// A setter returns false when the text is no value of the field's type: a journal is read only
// as far as it can be trusted, and a number that wrapped would name other files or slots.
struct Field {
  // The name on the field's header line. Renaming it makes lines written under the old name go
  // unrecognised, and the field then keeps the value the caller passed in.
  const char* key;
  std::string (*get)(const ResultSources&);
  bool (*set)(ResultSources&, const std::string&);
};

// `at` gives the field's place in the sources, const or not.
template <auto at>
Field Text(const char* key) {
  return {key, [](const ResultSources& s) { return std::string(at(s)); },
          [](ResultSources& s, const std::string& v) {
            at(s) = v;
            return true;
          }};
}

// The whole text as a decimal integer of type T.
template <typename T>
bool ParseInteger(std::string_view text, T& value) {
  // A bool is written as 0 or 1 and has no from_chars overload, so it is matched by hand; "2" or
  // "true" is refused.
  if constexpr (std::is_same_v<T, bool>) {
    if (text != "0" && text != "1") return false;
    value = text == "1";
    return true;
  } else {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // An out-of-range number sets the error, and trailing text leaves stop short of the end. For a
    // uint32_t, "4294967296" fails the first test and "12x" the second; empty text fails the first
    // too.
    return error == std::errc() && stop == end;
  }
}

template <auto at>
Field Integer(const char* key) {
  return {key, [](const ResultSources& s) { return std::to_string(at(s)); },
          [](ResultSources& s, const std::string& v) {
            // Parsed into a local first: "12x" stores 12 before it is refused, and that must not
            // reach the field.
            std::remove_cvref_t<decltype(at(s))> value{};
            if (!ParseInteger(v, value)) return false;
            at(s) = value;
            return true;
          }};
}

bool ParseFloat(const std::string& text, long double& value) {
  // strtold skips leading white space and reads an empty text as 0 with its end pointer at the
  // end, so both have to be refused before the call.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  char* end = nullptr;
  value = std::strtold(text.c_str(), &end);
  // The end test refuses trailing text and embedded null characters; the finite test refuses
  // "inf", "nan" and numbers that overflowed to infinity.
  return end == text.c_str() + text.size() && std::isfinite(value);
}

// Widening to long double loses nothing, so one function serves every floating type.
std::string FloatText(long double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%La", value);
  return text;
}

// Floating values travel in hexadecimal notation: exact, whatever the locale's decimal mark.
template <auto at>
Field Float(const char* key) {
  return {key, [](const ResultSources& s) { return FloatText(static_cast<long double>(at(s))); },
          [](ResultSources& s, const std::string& v) {
            using T = std::remove_cvref_t<decltype(at(s))>;
            long double value = 0;
            // A value beyond T's largest must be refused here, because the narrowing cast below
            // would be undefined for it.
            if (!ParseFloat(v, value) || std::fabs(value) > std::numeric_limits<T>::max()) {
              return false;
            }
            at(s) = static_cast<T>(value);
            return true;
          }};
}

const std::vector<Field>& Fields() {
  // Built once, on the first call. The order here is the order of the header's lines and of the
  // names DecodeDamagedHeader reports; DecodeHeader looks keys up by name, so it accepts them in
  // another order.
  static const std::vector<Field> fields = {Text < [](auto& s) -> auto& {return s.program_folder;
}
> ("program_folder"), Text < [](auto& s) -> auto& {
  return s.user_id;
}
> ("user_id"), Text < [](auto& s) -> auto& {
  return s.run_tag;
}
> ("run_tag"), Integer < [](auto& s) -> auto& {
  return s.training;
}
> ("training"), Text < [](auto& s) -> auto& {
  return s.score_tag;
}
> ("score_tag"), Integer < [](auto& s) -> auto& {
  return s.run_number;
}
> ("run_number"), Integer < [](auto& s) -> auto& {
  return s.maximum_deviation;
}
> ("maximum_deviation"), Integer < [](auto& s) -> auto& {
  return s.tracking_task_width;
}
> ("tracking_task_width"), Integer < [](auto& s) -> auto& {
  return s.refresh_rate;
}
> ("refresh_rate"), Integer < [](auto& s) -> auto& {
  return s.screen.width;
}
> ("screen.width"), Integer < [](auto& s) -> auto& {
  return s.screen.height;
}
> ("screen.height"), Integer < [](auto& s) -> auto& {
  return s.run_duration;
}
> ("run_duration"), Integer < [](auto& s) -> auto& {
  return s.score_lower_bound;
}
> ("score_lower_bound"), Integer < [](auto& s) -> auto& {
  return s.score_upper_bound;
}
> ("score_upper_bound"), Integer < [](auto& s) -> auto& {
  return s.nominal_score;
}
> ("nominal_score"), Integer < [](auto& s) -> auto& {
  return s.points_per_answer;
}
> ("points_per_answer"), Integer < [](auto& s) -> auto& {
  return s.tracking_error_penalty;
}
> ("tracking_error_penalty"), Float < [](auto& s) -> auto& {
  return s.lambda;
}
> ("lambda"), Float < [](auto& s) -> auto& {
  return s.gain;
}
> ("gain"), Integer < [](auto& s) -> auto& {
  // A field carries a single value, so each slot of the memory set gets a line and key of its own.
  return s.memory_set[0];
}
> ("memory_set[0]"), Integer < [](auto& s) -> auto& {
  return s.memory_set[1];
}
> ("memory_set[1]"), Integer < [](auto& s) -> auto& {
  return s.memory_set[2];
}
> ("memory_set[2]"), Integer < [](auto& s) -> auto& {
  return s.memory_set[3];
}
> ("memory_set[3]"), Text < [](auto& s) -> auto& {
  return s.session_id;
}
> ("session_id"), Integer < [](auto& s) -> auto& {
  return s.remember_movements;
}
> ("remember_movements"), Integer < [](auto& s) -> auto& {
  return s.simulated;
}
> ("simulated"), Text < [](auto& s) -> auto& {
  return s.display_back_end;
}
> ("display_back_end"), Integer < [](auto& s) -> auto& {
  return s.display_locked;
}
> ("display_locked"), Text < [](auto& s) -> auto& {
  return s.parameter_store;
}
> ("parameter_store"),
};  // namespace
return fields;
}  // namespace dualtask::journal

// Events and counters are stored as raw memory, so a build with other sizes for them would cut the
// records at the wrong places. Comparing this string catches that before any are read.
std::string Layout() {
  return std::to_string(sizeof(EventRecord)) + "/" + std::to_string(sizeof(RunCounters)) + "/" +
         std::to_string(sizeof(Extended));
}

}  // namespace

// Adds 8 bytes before the payload: a one-byte payload makes a 9-byte frame whose length word is 1.
// The checksum covers the payload but not the length word, and the payload must be under 4 GiB for
// its size to fit that word.
void AppendFrame(std::string& out, std::string_view payload) {
  AppendU32(out, static_cast<uint32_t>(payload.size()));
  AppendU32(out, Crc32(payload.data(), payload.size()));
  out.append(payload);
}

std::string EncodeHeader(const ResultSources& sources, const std::vector<std::string>& log_lines) {
  std::string payload(1, kHeaderFrame);
  payload += "layout=" + Layout() + "\n";
  for (const Field& field : Fields()) {
    payload += field.key;
    payload += '=';
    payload += Escape(field.get(sources));
    payload += '\n';
  }
  // The key "log" repeats, one line per log line, and the decoders append them in this order
  // instead of keeping one value per key.
  for (const std::string& line : log_lines) payload += "log=" + Escape(line) + "\n";
  return payload;
}

// Collects all lines first, then checks the layout, then sets the fields in table order. After
// false, log_lines may have grown and sources may hold some fields, so neither is to be used.
bool DecodeHeader(std::string_view payload, ResultSources& sources,
                  std::vector<std::string>& log_lines, std::string* problem) {
  if (payload.empty() || payload[0] != kHeaderFrame) return false;
  payload.remove_prefix(1);
  std::map<std::string, std::string> values;
  // Stays false when there is no layout line at all, so such a header is refused as well.
  bool layout_ok = false;
  while (!payload.empty()) {
    const std::size_t end = payload.find('\n');
    const std::string_view line = payload.substr(0, end);
    // A last line without a newline still counts here. The npos case needs its own branch: npos +
    // 1 wraps to 0, nothing would be removed and the loop would not end.
    payload.remove_prefix(end == std::string_view::npos ? payload.size() : end + 1);
    // Only the first equals sign splits, so "user_id=a=b" gives the value "a=b".
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string key(line.substr(0, eq));
    const std::string value = Unescape(line.substr(eq + 1));
    if (key == "layout") {
      layout_ok = value == Layout();
    } else if (key == "log") {
      log_lines.push_back(value);
    } else {
      // A key that appears twice keeps its last value; one that is in no table entry is ignored.
      values[key] = value;
    }
  }
  if (!layout_ok) {
    if (problem != nullptr) *problem = "written by a build of another layout";
    return false;
  }
  for (const Field& field : Fields()) {
    const auto it = values.find(field.key);
    // A field without a line is no error: it keeps what the caller had in sources. Only a line
    // that is there and does not parse fails the header.
    if (it != values.end() && !field.set(sources, it->second)) {
      if (problem != nullptr) {
        *problem = std::string("its header's ") + field.key + " is no value of its kind";
      }
      return false;
    }
  }
  return true;
}

// Works without the layout check and judges each field alone, so one bad line costs only that
// field. A key that the damage altered matches no entry, and its field ends up in unread.
void DecodeDamagedHeader(std::string_view payload, ResultSources& sources,
                         std::vector<std::string>& log_lines, std::vector<std::string>& read,
                         std::vector<std::string>& unread) {
  std::map<std::string, std::string> values;
  // The kind byte, whatever the damage made of it.
  if (!payload.empty()) payload.remove_prefix(1);
  while (!payload.empty()) {
    const std::size_t end = payload.find('\n');
    const std::string_view line = payload.substr(0, end);
    payload.remove_prefix(end == std::string_view::npos ? payload.size() : end + 1);
    // A line cut off by the damage is no line.
    if (end == std::string_view::npos) break;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string key(line.substr(0, eq));
    std::string value = Unescape(line.substr(eq + 1));
    if (key == "log") {
      log_lines.push_back(std::move(value));
    } else if (key != "layout") {
      // Here the first of two equal keys wins, since emplace leaves an existing entry alone.
      values.emplace(key, std::move(value));
    }
  }
  for (const Field& field : Fields()) {
    const auto it = values.find(field.key);
    // The setter is tried on a copy first, so that sources cannot be changed by one that fails.
    ResultSources trial = sources;
    if (it != values.end() && field.set(trial, it->second)) {
      field.set(sources, it->second);
      read.push_back(field.key);
    } else {
      unread.push_back(field.key);
    }
  }
}

// Adds only the line. The caller must have started the payload with kLogFrame, or DecodeLogPayload
// returns no lines.
void AppendLogPayload(std::string& payload, std::string_view line) {
  payload += Escape(line);
  payload += '\n';
}

std::vector<std::string> DecodeLogPayload(std::string_view payload) {
  std::vector<std::string> lines;
  if (payload.empty() || payload[0] != kLogFrame) return lines;
  payload.remove_prefix(1);
  while (!payload.empty()) {
    const std::size_t end = payload.find('\n');
    // Text after the last newline is an unfinished line and is dropped; the lines before it are
    // kept.
    if (end == std::string_view::npos) break;
    lines.push_back(Unescape(payload.substr(0, end)));
    payload.remove_prefix(end + 1);
  }
  return lines;
}

std::string EncodeWritten(const std::vector<ResultFileRecord>& files) {
  std::string payload(1, kWrittenFrame);
  for (const ResultFileRecord& file : files) {
    payload += file.complete ? "1 " : "0 ";
    payload += file.existed ? "1 " : "0 ";
    payload += std::to_string(file.start_size) + " " + Escape(file.path) + "\n";
  }
  return payload;
}

std::vector<ResultFileRecord> DecodeWritten(std::string_view payload) {
  std::vector<ResultFileRecord> files;
  if (payload.empty() || payload[0] != kWrittenFrame) return files;
  payload.remove_prefix(1);
  while (!payload.empty()) {
    const std::size_t end = payload.find('\n');
    if (end == std::string_view::npos) break;
    // Copied into a string because strtol and strtoull need a terminating null.
    const std::string line(payload.substr(0, end));
    payload.remove_prefix(end + 1);
    ResultFileRecord file;
    char* rest = nullptr;
    // Each call starts where the one before stopped. From "0 1 2048 a b.txt" come complete false,
    // existed true, start size 2048 and the path "a b.txt".
    file.complete = std::strtol(line.c_str(), &rest, 10) != 0;
    file.existed = std::strtol(rest, &rest, 10) != 0;
    file.start_size = std::strtoull(rest, &rest, 10);
    // Takes off just the one separating space, so a path that begins with spaces keeps them.
    if (*rest == ' ') ++rest;
    file.path = Unescape(rest);
    files.push_back(std::move(file));
  }
  return files;
}

std::string EncodeOutputsBegun(const OutputsBegun& plan) {
  std::string payload(1, kOutputsBegunFrame);
  payload += FloatText(plan.now) + "\n";
  for (const OutputBegun& output : plan.outputs) {
    payload += output.existed ? "1 " : "0 ";
    payload += std::to_string(output.start_size) + " " + Escape(output.name) + "\n";
  }
  return payload;
}

namespace {

// Splits "a b rest" into its space-separated words: `words` numbers, then the rest (a name that
// may hold spaces). False when a word is missing or no number of its type.
template <typename... T>
bool ParseWords(std::string_view line, std::string& rest, T&... numbers) {
  // Turns false at the first bad word and makes the remaining calls do nothing; numbers parsed
  // before that stay written. With a bool and a size, "1 512 my file.txt" gives true, 512 and the
  // rest "my file.txt".
  bool ok = true;
  const auto next = [&](auto& number) {
    const std::size_t space = line.find(' ');
    if (!ok || space == std::string_view::npos || !ParseInteger(line.substr(0, space), number)) {
      ok = false;
      return;
    }
    line.remove_prefix(space + 1);
  };
  (next(numbers), ...);
  // The rest is the name, and an output without one could not be matched to anything, so an empty
  // rest is refused.
  if (!ok || line.empty()) return false;
  rest = Unescape(line);
  return true;
}

}  // namespace

// Fills the plan as it goes, so after false it may hold the time and some of the outputs and must
// be discarded.
bool DecodeOutputsBegun(std::string_view payload, OutputsBegun& plan) {
  if (payload.empty() || payload[0] != kOutputsBegunFrame) return false;
  payload.remove_prefix(1);
  std::size_t end = payload.find('\n');
  if (end == std::string_view::npos) return false;
  long double now = 0;
  // ParseFloat has already refused NaN, for which both range comparisons would be false.
  if (!ParseFloat(std::string(payload.substr(0, end)), now) || now < 0 || now > 3e6) return false;
  plan.now = static_cast<DateTime>(now);
  payload.remove_prefix(end + 1);
  plan.outputs.clear();
  while (!payload.empty()) {
    end = payload.find('\n');
    // Stricter than the log decoder: an unfinished line refuses the whole plan, because a plan
    // that lacks an output would look complete.
    if (end == std::string_view::npos) return false;
    OutputBegun output;
    if (!ParseWords(payload.substr(0, end), output.name, output.existed, output.start_size)) {
      return false;
    }
    plan.outputs.push_back(std::move(output));
    payload.remove_prefix(end + 1);
  }
  return true;
}

std::string EncodeOutputDone(const OutputDone& done) {
  return std::string(1, kOutputDoneFrame) + std::to_string(done.start_size) + " " +
         std::to_string(done.end_size) + " " + std::to_string(done.crc) + " " + Escape(done.name) +
         "\n";
}

bool DecodeOutputDone(std::string_view payload, OutputDone& done) {
  // The two-byte minimum guarantees a kind byte and a separate newline for the two removals below.
  if (payload.size() < 2 || payload[0] != kOutputDoneFrame || payload.back() != '\n') return false;
  payload.remove_prefix(1);
  payload.remove_suffix(1);
  // The numbers must be listed in the order EncodeOutputDone writes them. Equal sizes pass, as an
  // output that is no file has 0 for both; an end before the start is refused.
  return ParseWords(payload, done.name, done.start_size, done.end_size, done.crc) &&
         done.start_size <= done.end_size;
}

std::string EncodeOutputPlace(const OutputPlace& place) {
  return std::string(1, kOutputPlaceFrame) + std::to_string(place.place) + " " +
         Escape(place.name) + "\n";
}

bool DecodeOutputPlace(std::string_view payload, OutputPlace& place) {
  if (payload.size() < 2 || payload[0] != kOutputPlaceFrame || payload.back() != '\n') {
    return false;
  }
  payload.remove_prefix(1);
  payload.remove_suffix(1);
  // Places count from 1, so the 0 of an OutputPlace that was never given a place is refused on
  // reading.
  return ParseWords(payload, place.name, place.place) && place.place >= 1 &&
         place.place <= 0x7fffffff;
}

}  // namespace dualtask::journal
