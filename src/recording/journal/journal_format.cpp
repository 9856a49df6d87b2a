#include "recording/journal/journal_format.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <type_traits>

namespace dualtask::journal {
namespace {

std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}

void AppendU32(std::string& out, uint32_t value) {
  char bytes[4];
  std::memcpy(bytes, &value, 4);
  out.append(bytes, 4);
}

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
    if (text[i] == '\\' && i + 1 < text.size()) {
      ++i;
      out += text[i] == 'n' ? '\n' : text[i] == 'r' ? '\r' : text[i];
    } else {
      out += text[i];
    }
  }
  return out;
}

// Every field of the header, so that adding a field of ResultSources means adding one line here.
struct Field {
  const char* key;
  std::string (*get)(const ResultSources&);
  void (*set)(ResultSources&, const std::string&);
};

// `at` gives the field's place in the sources, const or not.
template <auto at>
Field Text(const char* key) {
  return {key, [](const ResultSources& s) { return std::string(at(s)); },
          [](ResultSources& s, const std::string& v) { at(s) = v; }};
}

template <auto at>
Field Integer(const char* key) {
  return {key, [](const ResultSources& s) { return std::to_string(at(s)); },
          [](ResultSources& s, const std::string& v) {
            at(s) = static_cast<std::remove_cvref_t<decltype(at(s))>>(
                std::strtoll(v.c_str(), nullptr, 10));
          }};
}

// Floating values travel in hexadecimal notation: exact, whatever the locale's decimal mark.
template <auto at>
Field Float(const char* key) {
  return {key,
          [](const ResultSources& s) {
            char text[64];
            std::snprintf(text, sizeof text, "%La", static_cast<long double>(at(s)));
            return std::string(text);
          },
          [](ResultSources& s, const std::string& v) {
            at(s) =
                static_cast<std::remove_cvref_t<decltype(at(s))>>(std::strtold(v.c_str(), nullptr));
          }};
}

const std::vector<Field>& Fields() {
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
> ("memory_set[3]"),
};  // namespace
return fields;
}  // namespace dualtask::journal

std::string Layout() {
  return std::to_string(sizeof(EventRecord)) + "/" + std::to_string(sizeof(Counters)) + "/" +
         std::to_string(sizeof(Extended));
}

}  // namespace

uint32_t Crc32(const void* data, std::size_t size) {
  static const std::array<uint32_t, 256> table = MakeCrcTable();
  const auto* bytes = static_cast<const unsigned char*>(data);
  uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) c = table[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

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
  for (const std::string& line : log_lines) payload += "log=" + Escape(line) + "\n";
  return payload;
}

bool DecodeHeader(std::string_view payload, ResultSources& sources,
                  std::vector<std::string>& log_lines) {
  if (payload.empty() || payload[0] != kHeaderFrame) return false;
  payload.remove_prefix(1);
  std::map<std::string, std::string> values;
  bool layout_ok = false;
  while (!payload.empty()) {
    const std::size_t end = payload.find('\n');
    const std::string_view line = payload.substr(0, end);
    payload.remove_prefix(end == std::string_view::npos ? payload.size() : end + 1);
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string key(line.substr(0, eq));
    const std::string value = Unescape(line.substr(eq + 1));
    if (key == "layout") {
      layout_ok = value == Layout();
    } else if (key == "log") {
      log_lines.push_back(value);
    } else {
      values[key] = value;
    }
  }
  if (!layout_ok) return false;
  for (const Field& field : Fields()) {
    if (const auto it = values.find(field.key); it != values.end()) field.set(sources, it->second);
  }
  return true;
}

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
    const std::string line(payload.substr(0, end));
    payload.remove_prefix(end + 1);
    ResultFileRecord file;
    char* rest = nullptr;
    file.complete = std::strtol(line.c_str(), &rest, 10) != 0;
    file.existed = std::strtol(rest, &rest, 10) != 0;
    file.start_size = std::strtoull(rest, &rest, 10);
    if (*rest == ' ') ++rest;
    file.path = Unescape(rest);
    files.push_back(std::move(file));
  }
  return files;
}

void ApplyCounters(const Counters& c, ResultSources& s) {
  s.trials_done = c.trials_done;
  s.memory_errors = c.memory_errors;
  s.hit_count = c.hit_count;
  s.false_alarm_count = c.false_alarm_count;
  s.correct_rejection_count = c.correct_rejection_count;
  s.incorrect_count = c.incorrect_count;
  s.missing_count = c.missing_count;
  s.unclassified_count = c.unclassified_count;
  s.final_score = c.final_score;
  s.tracking_errors = c.tracking_errors;
  s.inter_error_sum = c.inter_error_sum;
  s.inter_error_square_sum = c.inter_error_square_sum;
}

}  // namespace dualtask::journal
