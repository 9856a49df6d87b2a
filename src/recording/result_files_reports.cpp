#include <cmath>
#include <string>

#include "recording/number_format.h"
#include "recording/result_files.h"

namespace dualtask {

// Every label keeps its colon in the same column: analysis scripts split these lines at ": ".
bool WriteParametersReport(ResultFile& file, const ResultSources& s) {
  std::string line;
  auto write = [&file, &line] {
    const bool ok = file.WriteLine(line);
    line.clear();
    return ok;
  };

  line = "Parameters.";
  if (!write()) return false;
  line = "  Date and time       : " + FormatShortDate(s.now) + ", ";
  AppendClock(line, s.now);
  if (!write()) return false;
  line = "  QAV index           : ";
  AppendInteger(line, s.run_number);
  if (!write()) return false;
  line = "  Maximum deviation   : ";
  AppendInteger(line, s.maximum_deviation);
  line += " pixels";
  if (!write()) return false;
  line = "  Tracking task width : ";
  AppendInteger(line, s.tracking_task_width);
  line += " pixels";
  if (!write()) return false;
  line = "  Screen refresh rate : ";
  AppendInteger(line, s.refresh_rate);
  if (!write()) return false;
  line = "  Screen size         : ";
  AppendInteger(line, s.screen.width);
  line += "x";
  AppendInteger(line, s.screen.height);
  line += " pixels";
  if (!write()) return false;
  line = "  Task duration       : ";
  AppendInteger(line, s.run_duration);
  line += " seconds";
  if (!write()) return false;
  line = "  Score extremes      : [";
  AppendInteger(line, s.score_lower_bound);
  line += ",";
  AppendInteger(line, s.score_upper_bound);
  line += "]";
  if (!write()) return false;
  line = "  Nominal score       : ";
  AppendInteger(line, s.nominal_score);
  if (!write()) return false;
  line = "  Memory task score   : ";
  AppendInteger(line, s.points_per_answer);
  line += " or ";
  AppendInteger(line, -static_cast<int64_t>(s.points_per_answer));
  if (!write()) return false;
  line = "  Dual task penalty   : ";
  AppendInteger(line, s.tracking_error_penalty);
  if (!write()) return false;
  line = "  Lambda and gain     : ";
  AppendGeneral(line, s.lambda);
  line += ", ";
  AppendGeneral(line, s.gain);
  if (!write()) return false;
  line = "  Memory search digits: ";
  for (std::size_t i = 0; i < s.memory_set.size(); ++i) {
    if (i > 0) line += ",";
    AppendInteger(line, s.memory_set[i]);
  }
  if (!write()) return false;
  // A simulated participant's run says so in every file of its own, not only in its log, so that
  // pilot data cannot pass for a person's. The line comes last, in the same "label: value" form:
  // the labels above keep their lines, and a real run's files are unchanged.
  if (s.simulated) {
    line = "  Simulated           : yes, a simulated participant (dualtask-sim), not a person";
    if (!write()) return false;
  }
  if (!write()) return false;  // the empty line closing the block
  return file.Flush();
}

bool WriteResultsReport(ResultFile& file, const ResultSources& s) {
  std::string line;
  auto write = [&file, &line] {
    const bool ok = file.WriteLine(line);
    line.clear();
    return ok;
  };
  // Every count goes through int64_t, so signed scores and the unsigned 32-bit error count print
  // correctly by the same path.
  auto labelled = [&](const char* label, int64_t value) {
    line = label;
    AppendInteger(line, value);
    return write();
  };

  line = "Results.";
  if (!write()) return false;
  if (!labelled(" Final score: ", s.final_score)) return false;
  line = "  Memory search task.";
  if (!write()) return false;
  if (!labelled("    Trials done: ", s.trials_done)) return false;
  if (!labelled("    Errors: ", s.memory_errors)) return false;
  if (!labelled("      Hit (HIT)             : ", s.hit_count)) return false;
  if (!labelled("      False alarm (FA)      : ", s.false_alarm_count)) return false;
  if (!labelled("      Correct Rejection (CR): ", s.correct_rejection_count)) return false;
  if (!labelled("      Incorrect (MISS1)     : ", s.incorrect_count)) return false;
  if (!labelled("      Missing (MISS2)       : ", s.missing_count)) return false;
  if (!labelled("      Unclassified          : ", s.unclassified_count)) return false;
  line = "  Tracking task.";
  if (!write()) return false;
  if (!labelled("    Errors: ", s.tracking_errors)) return false;
  // As an Extended, n makes the divisions below fractional and lets n - 1 be formed without
  // unsigned wrap-around.
  const Extended n = s.tracking_errors;
  // With no errors there is no mean, and the line is left out rather than printed with a made-up
  // value.
  if (s.tracking_errors > 0) {
    line = "   Average inter error duration (s): ";
    AppendGeneral(line, s.inter_error_sum / n);
    if (!write()) return false;
  }
  // This is the sample variance, which divides by n - 1 and so needs two errors at least.
  // Intervals of 1, 2 and 3 s give a sum of 6 and a square sum of 14: (14 - 36 / 3) / 2 = 1, so
  // the deviation printed is 1.
  if (s.tracking_errors > 1) {
    // Equal intervals can leave a variance a few units of rounding below zero; that is zero, not
    // the square root of a negative number.
    Extended variance =
        (s.inter_error_square_sum - s.inter_error_sum * s.inter_error_sum / n) / (n - 1);
    if (variance < 0) variance = 0;
    line = "   Standard deviation inter error duration (s): ";
    AppendGeneral(line, std::sqrt(variance));
    if (!write()) return false;
  }
  if (!write()) return false;  // the empty line closing the block
  return file.Flush();
}

}  // namespace dualtask
