#include "simulation/sweep_shards.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include "recording/disk_sync.h"
#include "simulation/session_workers.h"
#include "simulation/simulation_options.h"
#include "simulation/sweep_note.h"

namespace dualtask::simulation {
namespace {

constexpr const char* kPartMagic = "dualtask-sim sweep part";
constexpr const char* kPartEnd = "end of part";

bool ParseInt(const std::string& text, int& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return !text.empty() && ec == std::errc() && ptr == end;
}

// Hexadecimal floating point: the exact bits come back, so the joined table is the same bytes.
std::string Exact(double value) {
  char text[48];
  std::snprintf(text, sizeof text, "%a", value);
  return text;
}

std::string MeasuresLine(int t, const SessionMeasures& m) {
  return "session " + std::to_string(t) + " " + Exact(m.run_seconds) + " " +
         Exact(m.errors_per_minute) + " " + Exact(m.aae) + " " + Exact(m.rms) + " " +
         std::to_string(m.trials) + " " + std::to_string(m.answered) + " " + Exact(m.hit_rate) +
         " " + Exact(m.proportion_correct) + " " + Exact(m.mean_rt_ms) + " " +
         std::to_string(m.score) + " " + std::to_string(m.nominal_score);
}

bool ParseMeasuresLine(const std::string& line, int& t, SessionMeasures& m) {
  std::istringstream in(line);
  std::string word;
  std::string fields[12];
  in >> word;
  if (word != "session") return false;
  for (std::string& field : fields) {
    if (!(in >> field)) return false;
  }
  if (in >> word) return false;
  auto real = [](const std::string& text, double& value) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end == text.c_str() + text.size();
  };
  return ParseInt(fields[0], t) && real(fields[1], m.run_seconds) &&
         real(fields[2], m.errors_per_minute) && real(fields[3], m.aae) && real(fields[4], m.rms) &&
         ParseInt(fields[5], m.trials) && ParseInt(fields[6], m.answered) &&
         real(fields[7], m.hit_rate) && real(fields[8], m.proportion_correct) &&
         real(fields[9], m.mean_rt_ms) && ParseInt(fields[10], m.score) &&
         ParseInt(fields[11], m.nominal_score);
}

struct Part {
  std::string path;
  Shard shard;
  int total = 0;
  std::vector<std::string> arguments;
  std::vector<std::pair<int, SessionMeasures>> sessions;
};

Part ReadPart(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot be read");
  auto bad = [&](const std::string& why) {
    return std::runtime_error(path + ": not a complete sweep part (" + why + ")");
  };
  Part part;
  part.path = path;
  std::string line;
  if (!std::getline(in, line) || line.rfind(kPartMagic, 0) != 0) throw bad("no part header");
  {
    const std::string shard = line.substr(std::string(kPartMagic).size());
    const auto slash = shard.find('/');
    if (shard.empty() || shard[0] != ' ' || slash == std::string::npos ||
        !ParseInt(shard.substr(1, slash - 1), part.shard.index) ||
        !ParseInt(shard.substr(slash + 1), part.shard.count)) {
      throw bad("no part number");
    }
  }
  bool ended = false;
  while (std::getline(in, line)) {
    if (line.rfind("argument ", 0) == 0) {
      part.arguments.push_back(line.substr(9));
    } else if (line.rfind("sessions ", 0) == 0) {
      if (!ParseInt(line.substr(9), part.total)) throw bad("no session count");
    } else if (line == kPartEnd) {
      ended = true;
      break;
    } else {
      int t = 0;
      SessionMeasures m;
      if (!ParseMeasuresLine(line, t, m)) throw bad("unreadable line \"" + line + "\"");
      part.sessions.emplace_back(t, m);
    }
  }
  if (!ended) throw bad("it ends early");
  return part;
}

std::string Sessions(int first, int last) {
  return first == last
             ? "session " + std::to_string(first + 1)
             : "sessions " + std::to_string(first + 1) + " to " + std::to_string(last + 1);
}

}  // namespace

std::optional<Shard> ParseShard(const std::string& text, std::string* error,
                                const EnvironmentReader& environment) {
  auto fail = [&](const std::string& why) -> std::optional<Shard> {
    if (error != nullptr) *error = why;
    return std::nullopt;
  };
  Shard shard;
  if (text == "slurm") {
    const char* id = environment("SLURM_ARRAY_TASK_ID");
    const char* count = environment("SLURM_ARRAY_TASK_COUNT");
    const char* min = environment("SLURM_ARRAY_TASK_MIN");
    int task = 0;
    int first = 0;
    if (id == nullptr || count == nullptr) {
      return fail(
          "--shard slurm: SLURM_ARRAY_TASK_ID and SLURM_ARRAY_TASK_COUNT are not set "
          "(not inside a job array?)");
    }
    if (!ParseInt(id, task) || !ParseInt(count, shard.count) ||
        (min != nullptr && !ParseInt(min, first))) {
      return fail("--shard slurm: the job array's task variables are not whole numbers");
    }
    shard.index = task - first + 1;
    if (shard.count < 1 || shard.index < 1 || shard.index > shard.count) {
      return fail("--shard slurm: task " + std::string(id) + " is not one of " +
                  std::string(count) + " tasks counted from " + std::to_string(first) +
                  " (the array's indices must be consecutive)");
    }
    return shard;
  }
  const auto slash = text.find('/');
  if (slash == std::string::npos || !ParseInt(text.substr(0, slash), shard.index) ||
      !ParseInt(text.substr(slash + 1), shard.count)) {
    return fail("--shard needs K/N (part K of N), or slurm");
  }
  if (shard.count < 1 || shard.count > 100000 || shard.index < 1 || shard.index > shard.count) {
    return fail("--shard " + text + ": K must lie between 1 and N");
  }
  return shard;
}

SessionRange ShardSessions(const Shard& shard, int sessions) {
  const auto at = [&](int k) {
    return static_cast<int>(static_cast<int64_t>(sessions) * k / shard.count);
  };
  return {at(shard.index - 1), at(shard.index)};
}

std::string DefaultPartFileName(const Shard& shard) {
  return "sweep-part-" + std::to_string(shard.index) + "-of-" + std::to_string(shard.count) +
         ".txt";
}

void RunSweepShard(const SimulationSettings& settings, const Sweep& sweep, const Shard& shard,
                   int jobs, const std::vector<std::string>& arguments, const std::string& path) {
  for (const std::string& argument : arguments) {
    if (argument.find_first_of("\r\n") != std::string::npos) {
      throw std::runtime_error("an argument holds a line break; it cannot go into a part file");
    }
  }
  const int total = SweepSessionCount(settings, sweep);
  const SessionRange range = ShardSessions(shard, total);
  std::vector<SessionMeasures> measures(static_cast<std::size_t>(range.end - range.first));
  {
    const DiskSyncsOff throwaway_files;
    PlayOnWorkers(
        range.end - range.first, jobs,
        [&](int i) { return PlaySweepSession(settings, sweep, range.first + i); },
        [&](int i, const SessionMeasures& m) { measures[static_cast<std::size_t>(i)] = m; });
  }
  std::ostringstream text;
  text << kPartMagic << " " << shard.index << "/" << shard.count << "\n";
  for (const std::string& argument : arguments) text << "argument " << argument << "\n";
  text << "sessions " << total << "\n";
  for (int t = range.first; t < range.end; ++t) {
    text << MeasuresLine(t, measures[static_cast<std::size_t>(t - range.first)]) << "\n";
  }
  text << kPartEnd << "\n";
  const std::string temporary = path + ".partial";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text.str();
    out.close();
    if (!out) throw std::runtime_error(path + ": the part could not be written");
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) {
    throw std::runtime_error(path + ": the part could not be written (" + error.message() + ")");
  }
}

JoinedParts JoinSweepParts(const std::vector<std::string>& paths) {
  if (paths.empty()) throw std::runtime_error("no part files named");
  JoinedParts joined;
  std::vector<std::string> source;  // the part each session came from
  int total = -1;
  std::string first_path;
  for (const std::string& path : paths) {
    Part part = ReadPart(path);
    if (total < 0) {
      total = part.total;
      joined.arguments = part.arguments;
      first_path = path;
      joined.measures.resize(static_cast<std::size_t>(total));
      source.resize(static_cast<std::size_t>(total));
    } else if (part.arguments != joined.arguments || part.total != total) {
      throw std::runtime_error(path + " belongs to another sweep than " + first_path +
                               " (other options or sessions)");
    }
    for (const auto& [t, m] : part.sessions) {
      if (t < 0 || t >= total) throw std::runtime_error(path + ": a session outside the sweep");
      auto& from = source[static_cast<std::size_t>(t)];
      if (!from.empty()) {
        throw std::runtime_error(Sessions(t, t) + " is in both " + from + " and " + path);
      }
      from = path;
      joined.measures[static_cast<std::size_t>(t)] = m;
    }
  }
  for (int t = 0; t < total; ++t) {
    if (!source[static_cast<std::size_t>(t)].empty()) continue;
    int last = t;
    while (last + 1 < total && source[static_cast<std::size_t>(last + 1)].empty()) ++last;
    throw std::runtime_error(Sessions(t, last) + " of " + std::to_string(total) +
                             " are in none of the parts: is a part missing?");
  }
  return joined;
}

int MergeSweepPartsCommand(const std::vector<std::string>& paths, std::ostream& out,
                           std::ostream& err) {
  try {
    const JoinedParts joined = JoinSweepParts(paths);
    const SimulationCommand command = ParseSimulationCommand(joined.arguments);
    if (!command.error.empty() || !command.sweep) {
      throw std::runtime_error("the parts' options no longer make a sweep: " + command.error);
    }
    const std::vector<SweepRow> rows =
        SweepRowsOf(command.settings, *command.sweep, joined.measures);
    out << kSweepHeader << "\n";
    for (const SweepRow& row : rows) out << SweepLine(row) << "\n";
    out.flush();
    if (command.sweep->name == "lambda") err << LambdaSweepNote(command.settings, rows);
    return 0;
  } catch (const std::exception& error) {
    err << "dualtask-sim merge: " << error.what() << "\n";
    return 1;
  }
}

}  // namespace dualtask::simulation
