/*
 * Lets a sweep be played in parts, on separate calls, and joins the part files into the table that
 * a single run would print. ParseShard picks the part, ShardSessions turns it into a range of
 * session numbers, and RunSweepShard plays that range and writes it with the sweep's canonical
 * arguments, the program's name and a checksum. JoinSweepParts reads the files with ReadPart and
 * requires the same sweep, the same program and each session exactly once. MergeSweepPartsCommand
 * then gets the settings back by parsing the stored arguments, so ParseSimulationCommand must go
 * on accepting them.
 */
#include "simulation/sweep_shards.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "recording/disk_sync.h"
#include "simulation/session_workers.h"
#include "simulation/simulation_options.h"
#include "simulation/sweep_identity.h"
#include "simulation/sweep_note.h"

namespace dualtask::simulation {
namespace {

// RunSweepShard writes these two lines and ReadPart looks for them, so a change to either makes
// existing part files unreadable. The end line shows that a file was not cut short.
constexpr const char* kPartMagic = "dualtask-sim sweep part";
constexpr const char* kPartEnd = "end of part";

// The whole text must be one number that fits an int: an empty text, "12x", " 12" and "+12" are
// refused. "-3" is accepted, so a caller has to check the range itself.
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

// ParseMeasuresLine reads these fields by position, so the order here and there must change
// together.
std::string MeasuresLine(int t, const SessionMeasures& m) {
  return "session " + std::to_string(t) + " " + Exact(m.run_seconds) + " " +
         Exact(m.errors_per_minute) + " " + Exact(m.aae) + " " + Exact(m.rms) + " " +
         std::to_string(m.trials) + " " + std::to_string(m.answered) + " " + Exact(m.hit_rate) +
         " " + Exact(m.proportion_correct) + " " + Exact(m.mean_rt_ms) + " " +
         std::to_string(m.score) + " " + std::to_string(m.nominal_score);
}

// After a failure t and m may be partly filled, so the caller must not use them.
bool ParseMeasuresLine(const std::string& line, int& t, SessionMeasures& m) {
  std::istringstream in(line);
  std::string word;
  std::string fields[12];
  in >> word;
  if (word != "session") return false;
  for (std::string& field : fields) {
    if (!(in >> field)) return false;
  }
  // A word beyond the twelve fields means that the line has another form; it is refused rather
  // than ignored.
  if (in >> word) return false;
  auto real = [](const std::string& text, double& value) {
    char* end = nullptr;
    // strtod reads the hexadecimal form that Exact writes, and its end pointer shows whether
    // characters were left over.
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

// total counts the sessions of the whole sweep, not of this part, and each entry of sessions
// carries its number within the sweep.
struct Part {
  std::string path;
  Shard shard;
  int total = 0;
  std::string program;
  std::vector<std::string> arguments;
  std::vector<std::pair<int, SessionMeasures>> sessions;
};

// Returns a part only when its header, lines, end and checksum all hold, and throws with the path
// in the message otherwise. The file is opened as binary so that the checksum is taken over the
// bytes as they were written.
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
    // After the header's fixed words " 2/8" is left: the space is required, the slash is found at
    // position 2, and the texts "2" and "8" on its two sides become index and count.
    if (shard.empty() || shard[0] != ' ' || slash == std::string::npos ||
        !ParseInt(shard.substr(1, slash - 1), part.shard.index) ||
        !ParseInt(shard.substr(slash + 1), part.shard.count)) {
      throw bad("no part number");
    }
  }
  // Everything above the checksum line is what the checksum covers.
  std::string covered = line + "\n";
  std::string checksum;
  bool ended = false;
  while (std::getline(in, line)) {
    // Kept out of the covered text, since the writer computed the checksum before adding this
    // line.
    if (line.rfind("checksum ", 0) == 0) {
      checksum = line.substr(9);
      continue;
    }
    if (line == kPartEnd) {
      ended = true;
      break;
    }
    if (!checksum.empty()) throw bad("lines after its checksum");
    // getline drops the line break, so it is put back to rebuild the text that was summed.
    covered += line + "\n";
    if (line.rfind("program ", 0) == 0) {
      part.program = line.substr(8);
    } else if (line.rfind("argument ", 0) == 0) {
      part.arguments.push_back(line.substr(9));
    } else if (line.rfind("sessions ", 0) == 0) {
      if (!ParseInt(line.substr(9), part.total)) throw bad("no session count");
    } else {
      int t = 0;
      SessionMeasures m;
      // A line with none of the known beginnings has to be a session. A new kind of line would
      // therefore make the file unreadable here, not be skipped.
      if (!ParseMeasuresLine(line, t, m)) throw bad("unreadable line \"" + line + "\"");
      part.sessions.emplace_back(t, m);
    }
  }
  if (!ended) throw bad("it ends early");
  if (checksum.empty() || part.program.empty()) {
    throw bad("no checksum or no program: made by an older version, play it again");
  }
  // Compared after the other checks, so that a file cut short or lacking a program is reported as
  // such and not as damaged.
  if (checksum != TextChecksum(covered)) {
    throw std::runtime_error(path +
                             ": its rows do not match its checksum (the file was changed or "
                             "damaged): play the part again");
  }
  return part;
}

// Sessions count from 0 in the code and from 1 in messages: (0, 4) gives "sessions 1 to 5".
std::string Sessions(int first, int last) {
  return first == last
             ? "session " + std::to_string(first + 1)
             : "sessions " + std::to_string(first + 1) + " to " + std::to_string(last + 1);
}

// Which parts to play again, when the parts given agree on how many there are.
std::string MissingParts(const std::set<int>& counts, const std::set<int>& indices) {
  // Parts cut differently, such as one of 4 and one of 8, share no numbering, so none can be named
  // as missing.
  if (counts.size() != 1) return "is a part missing?";
  const int n = *counts.begin();
  std::string missing;
  int found = 0;
  for (int k = 1; k <= n; ++k) {
    if (indices.count(k) != 0) continue;
    // With parts 1 and 3 of 4 at hand, the text becomes "parts 2, 4 of 4 are missing".
    missing += (found++ == 0 ? "" : ", ") + std::to_string(k);
  }
  if (found == 0) return "is a part missing?";
  return (found == 1 ? "part " : "parts ") + missing + " of " + std::to_string(n) +
         (found == 1 ? " is" : " are") + " missing";
}

}  // namespace

namespace {

// Part K of N of a Slurm job array, from the task's own id and the array's bounds and step
// (`slurm`), or from the id alone with N given (`slurm/N`). A one-task array is what a rerun of
// one task looks like (`sbatch --array=7`): its bounds say nothing about the sweep's parts, so
// only the second form can play that task's part again.
std::optional<Shard> SlurmShard(const std::string& text, const EnvironmentReader& environment,
                                std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<Shard> {
    if (error != nullptr) *error = "--shard " + text + ": " + why;
    return std::nullopt;
  };
  // False both for a variable that is not set and for one that is no whole number. Where the two
  // need different treatment, the variable is looked up separately first.
  const auto read = [&](const char* name, int& value) {
    const char* found = environment(name);
    return found != nullptr && ParseInt(found, value);
  };
  int task = 0;
  if (environment("SLURM_ARRAY_TASK_ID") == nullptr) {
    return fail("SLURM_ARRAY_TASK_ID is not set (not inside a job array?)");
  }
  if (!read("SLURM_ARRAY_TASK_ID", task)) return fail("SLURM_ARRAY_TASK_ID is not a whole number");
  Shard shard;
  if (text != "slurm") {
    // ParseShard has already matched "slurm/", whose 6 characters are skipped here.
    if (!ParseInt(text.substr(6), shard.count) || shard.count < 1 || shard.count > 100000) {
      return fail("N must be a whole number from 1 (slurm/N)");
    }
    // The task's id is itself the part number in this form, so a rerun of task 7 alone plays part
    // 7 again.
    shard.index = task;
    if (task < 1 || task > shard.count) {
      return fail("task " + std::to_string(task) + " is no part of 1 to " +
                  std::to_string(shard.count) + " (the array's ids must be the part numbers)");
    }
    return shard;
  }
  int first = 0;
  int last = 0;
  int step = 1;
  if (!read("SLURM_ARRAY_TASK_MIN", first) || !read("SLURM_ARRAY_TASK_MAX", last)) {
    return fail("SLURM_ARRAY_TASK_MIN and SLURM_ARRAY_TASK_MAX are not set to whole numbers");
  }
  if (environment("SLURM_ARRAY_TASK_STEP") != nullptr && !read("SLURM_ARRAY_TASK_STEP", step)) {
    return fail("SLURM_ARRAY_TASK_STEP is not a whole number");
  }
  // The step is tested first, so the remainder is not taken with a divisor of 0.
  if (step < 1 || last < first || task < first || task > last || (task - first) % step != 0) {
    return fail("task " + std::to_string(task) + " is not one of the array " +
                std::to_string(first) + "-" + std::to_string(last) + ":" + std::to_string(step));
  }
  // An array 0-9:3 has the ids 0, 3, 6 and 9: the count is 9 / 3 + 1 = 4, and task 6 is part 6 / 3
  // + 1 = 3.
  shard.count = (last - first) / step + 1;
  shard.index = (task - first) / step + 1;
  int listed = 0;
  // A list such as 1,3,7 has the bounds 1 and 7, which look like 7 parts although only 3 tasks
  // run; the task count gives it away. When that variable cannot be read, the check is passed
  // over.
  if (read("SLURM_ARRAY_TASK_COUNT", listed) && listed != shard.count) {
    return fail("the array is a list of " + std::to_string(listed) +
                " tasks, not a range: give the part count (--shard slurm/N)");
  }
  if (shard.count == 1) {
    return fail(
        "an array of one task (a rerun of one task?) cannot tell which part of the sweep "
        "it plays: give the part count (--shard slurm/N, with the part number as the "
        "task's id)");
  }
  return shard;
}

}  // namespace

std::optional<Shard> ParseShard(const std::string& text, std::string* error,
                                const EnvironmentReader& environment) {
  auto fail = [&](const std::string& why) -> std::optional<Shard> {
    if (error != nullptr) *error = why;
    return std::nullopt;
  };
  // Tried before K/N, because "slurm/8" holds a slash too and would be refused as a part number.
  if (text == "slurm" || text.rfind("slurm/", 0) == 0) return SlurmShard(text, environment, error);
  Shard shard;
  const auto slash = text.find('/');
  if (slash == std::string::npos || !ParseInt(text.substr(0, slash), shard.index) ||
      !ParseInt(text.substr(slash + 1), shard.count)) {
    return fail("--shard needs K/N (part K of N), slurm or slurm/N");
  }
  if (shard.count < 1 || shard.count > 100000 || shard.index < 1 || shard.index > shard.count) {
    return fail("--shard " + text + ": K must lie between 1 and N");
  }
  return shard;
}

// Each part ends where the next begins, so the parts cover every session once and differ in length
// by at most one. 10 sessions in 4 parts give 0-2, 2-5, 5-7 and 7-10, the end not included. With
// more parts than sessions some ranges are empty.
SessionRange ShardSessions(const Shard& shard, int sessions) {
  const auto at = [&](int k) {
    // Multiplied in 64 bits, since 40000 sessions times part 100000 is 4,000,000,000, beyond a
    // 32-bit int.
    return static_cast<int>(static_cast<int64_t>(sessions) * k / shard.count);
  };
  return {at(shard.index - 1), at(shard.index)};
}

std::string DefaultPartFileName(const Shard& shard) {
  return "sweep-part-" + std::to_string(shard.index) + "-of-" + std::to_string(shard.count) +
         ".txt";
}

// What cannot be stored is refused before anything is played, so that such a call fails at once
// and not after all its sessions.
void RunSweepShard(const SimulationSettings& settings, const Sweep& sweep, const Shard& shard,
                   int jobs, const std::string& program, const std::string& path) {
  const std::vector<std::string> arguments = CanonicalSweepArguments(settings, sweep);
  for (const std::string& text : arguments) {
    // The file holds one argument per line; a line break inside one would be read back as a line
    // of some other kind.
    if (text.find_first_of("\r\n") != std::string::npos) {
      throw std::runtime_error("an argument holds a line break; it cannot go into a part file");
    }
  }
  if (program.empty() || program.find_first_of("\r\n") != std::string::npos) {
    throw std::runtime_error("the program's name cannot go into a part file");
  }
  const int total = SweepSessionCount(settings, sweep);
  const SessionRange range = ShardSessions(shard, total);
  // Slots count from the part's own start, while the file keeps the sweep's numbers: in the range
  // 5 to 7, job 1 plays session 6 and fills slot 1.
  std::vector<SessionMeasures> measures(static_cast<std::size_t>(range.end - range.first));
  {
    // The block ends before the part file is written, so syncs are off only while the throwaway
    // sessions are played.
    const DiskSyncsOff throwaway_files;
    PlayOnWorkers(
        range.end - range.first, jobs,
        [&](int i) { return PlaySweepSession(settings, sweep, range.first + i); },
        [&](int i, const SessionMeasures& m) { measures[static_cast<std::size_t>(i)] = m; });
  }
  std::ostringstream text;
  text << kPartMagic << " " << shard.index << "/" << shard.count << "\n";
  text << "program " << program << "\n";
  for (const std::string& argument : arguments) text << "argument " << argument << "\n";
  text << "sessions " << total << "\n";
  for (int t = range.first; t < range.end; ++t) {
    text << MeasuresLine(t, measures[static_cast<std::size_t>(t - range.first)]) << "\n";
  }
  // Taken before the checksum line is added; ReadPart gathers these same bytes again.
  const std::string covered = text.str();
  text << "checksum " << TextChecksum(covered) << "\n" << kPartEnd << "\n";
  // The part gets its final name only once it is complete, so a write that breaks off leaves
  // nothing half done at path. The temporary file lies in the same folder, since a rename does not
  // work across file systems.
  const std::string temporary = path + ".partial";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text.str();
    // Closing flushes what is still buffered, and a full disk may show only then, so the stream is
    // tested afterwards.
    out.close();
    if (!out) throw std::runtime_error(path + ": the part could not be written");
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) {
    throw std::runtime_error(path + ": the part could not be written (" + error.message() + ")");
  }
}

// The files may be named in any order, because each session is placed by its number. The first
// file read sets the arguments, total and program that the others must match.
JoinedParts JoinSweepParts(const std::vector<std::string>& paths) {
  if (paths.empty()) throw std::runtime_error("no part files named");
  JoinedParts joined;
  std::vector<std::string> source;  // the part each session came from
  int total = -1;
  std::string first_path;
  std::set<int> counts;   // the N of every part
  std::set<int> indices;  // and its K
  for (const std::string& path : paths) {
    Part part = ReadPart(path);
    counts.insert(part.shard.count);
    indices.insert(part.shard.index);
    // A total below 0 means that no part has been read yet.
    if (total < 0) {
      total = part.total;
      joined.arguments = part.arguments;
      joined.program = part.program;
      first_path = path;
      joined.measures.resize(static_cast<std::size_t>(total));
      source.resize(static_cast<std::size_t>(total));
    } else if (part.arguments != joined.arguments || part.total != total) {
      throw std::runtime_error(path + " belongs to another sweep than " + first_path +
                               " (other options or sessions)");
    } else if (part.program != joined.program) {
      // Another build may play the same seeds differently: its rows are not this sweep's.
      throw std::runtime_error(path + " was played by " + part.program + ", " + first_path +
                               " by " + joined.program + ": play the parts with one program");
    }
    for (const auto& [t, m] : part.sessions) {
      if (t < 0 || t >= total) throw std::runtime_error(path + ": a session outside the sweep");
      auto& from = source[static_cast<std::size_t>(t)];
      // The path stored for a session also marks it as filled. Two overlapping parts are caught
      // here, as is one file with sessions that is named twice.
      if (!from.empty()) {
        throw std::runtime_error(Sessions(t, t) + " is in both " + from + " and " + path);
      }
      from = path;
      joined.measures[static_cast<std::size_t>(t)] = m;
    }
  }
  for (int t = 0; t < total; ++t) {
    if (!source[static_cast<std::size_t>(t)].empty()) continue;
    // Extends over the whole gap, so that one message covers, say, sessions 3 to 5. Only the first
    // gap is named, but MissingParts lists all the absent part numbers.
    int last = t;
    while (last + 1 < total && source[static_cast<std::size_t>(last + 1)].empty()) ++last;
    throw std::runtime_error(Sessions(t, last) + " of " + std::to_string(total) +
                             " are in none of the parts: " + MissingParts(counts, indices));
  }
  return joined;
}

// The table goes to out and everything else to err, so out can be redirected as plain CSV. The
// result serves as an exit code: 0 when joined, 1 on failure.
int MergeSweepPartsCommand(const std::vector<std::string>& paths, std::ostream& out,
                           std::ostream& err) {
  try {
    const JoinedParts joined = JoinSweepParts(paths);
    const SimulationCommand command = ParseSimulationCommand(joined.arguments);
    // The stored list includes --sweep, so a command without a sweep means that the parser no
    // longer reads the list as it was written.
    if (!command.error.empty() || !command.sweep) {
      throw std::runtime_error("the parts' options no longer make a sweep: " + command.error);
    }
    // All rows are computed before the header is printed, so a failure up to here leaves out
    // empty.
    const std::vector<SweepRow> rows =
        SweepRowsOf(command.settings, *command.sweep, joined.measures);
    out << kSweepHeader << "\n";
    for (const SweepRow& row : rows) out << SweepLine(row) << "\n";
    out.flush();
    // The note compares the rows with a theoretical λ, which says nothing about a sweep of gain or
    // delay.
    if (command.sweep->name == "lambda") err << LambdaSweepNote(command.settings, rows);
    return 0;
  } catch (const std::exception& error) {
    err << "dualtask-sim merge: " << error.what() << "\n";
    return 1;
  }
}

}  // namespace dualtask::simulation
