// The command-line parts every executable shares: which command lines end at once (and with what),
// and what the options and operands of the others are.

#include "core/command_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "core/build_version.h"
#include "support/captured_stream.h"

namespace dualtask {
namespace {

// Options are matched as whole words, so "--helpful" is not help. When both are given the earlier
// one is answered: "--version --help" prints the version.
TEST(CommandLine, HelpAndVersionAreAnsweredOnlyBeforeADoubleDash) {
  struct Case {
    std::vector<std::string> args;
    bool answered;
    std::string out;
  };
  const std::string version = "tool " + ProgramBuild() + "\n";
  const Case cases[] = {
      {{}, false, ""},
      {{"--help"}, true, "Usage: tool\n"},
      {{"-h"}, true, "Usage: tool\n"},
      {{"FILE", "--version"}, true, version},
      {{"--version", "--help"}, true, version},
      {{"--", "--help"}, false, ""},
      {{"--helpful"}, false, ""},
  };
  for (const Case& c : cases) {
    CapturedStream out;
    const auto status = cli::AnswerHelpOrVersion({"tool", "Usage: tool\n"}, c.args, out.file());
    // The assertion stops the whole test at the first mismatch, not just the current case.
    ASSERT_EQ(status.has_value(), c.answered) << testing::PrintToString(c.args);
    if (status) {
      EXPECT_EQ(*status, 0);
    }
    EXPECT_EQ(out.text(), c.out) << testing::PrintToString(c.args);
  }
}

TEST(CommandLine, TheVersionNamesThePackageRevisionAndTheCommit) {
  const std::string version(ProgramVersion());
  // regex_match must cover the whole text, so a form like 1.2-3 passes and 1.2 without a revision
  // does not.
  EXPECT_TRUE(std::regex_match(version, std::regex("[0-9]+\\.[0-9]+-[0-9]+"))) << version;
  // A build from a clone knows its commit; "unknown" is for sources without their history.
  EXPECT_TRUE(
      std::regex_match(std::string(ProgramCommit()), std::regex("[0-9a-f]{7,40}(-dirty)?|unknown")))
      << ProgramCommit();
  EXPECT_EQ(ProgramBuild(), version + " (commit " + std::string(ProgramCommit()) + ")");
}

// The line break inside the message becomes a space, which keeps the error on one line. The
// returned 2 is the exit status for the caller to pass on.
TEST(CommandLine, AUsageErrorIsOneLineNamingTheToolAndStatusTwo) {
  CapturedStream err;
  EXPECT_EQ(cli::UsageError("tool", "first\nsecond", err.file()), 2);
  EXPECT_EQ(err.text(), "tool: first second (tool --help shows the usage)\n");
}

TEST(CommandLine, NumberOptionTakesWholeFiniteNumbersInRange) {
  struct Case {
    const char* text;
    bool taken;
    double value;
  };
  // Both ends of the range are included: 0 and 10 are taken, -1 and 11 are not. The entire text
  // must be the number, so "5s" and " 5" fail, and nan and inf are refused although common number
  // parsers accept them.
  const Case cases[] = {
      {"2.5", true, 2.5}, {"0", true, 0},    {"10", true, 10},  {"abc", false, 0},
      {"", false, 0},     {"5s", false, 0},  {" 5", false, 0},  {"-1", false, 0},
      {"11", false, 0},   {"nan", false, 0}, {"inf", false, 0}, {"1e1", true, 10},
  };
  for (const Case& c : cases) {
    std::string problem;
    const auto value = cli::NumberOption("--seconds", c.text, 0, 10, problem);
    ASSERT_EQ(value.has_value(), c.taken) << c.text;
    if (value) {
      EXPECT_EQ(*value, c.value);
      EXPECT_TRUE(problem.empty());
    } else {
      EXPECT_NE(problem.find("--seconds"), std::string::npos) << problem;
      // For the empty text this search succeeds at position 0, so that case really rests on the
      // option's name being in the message.
      EXPECT_NE(problem.find(c.text), std::string::npos) << problem;
    }
  }
}

// A small tool's options as the parser sees them: what each line gives and what it is refused for.
TEST(OptionParser, TakesBothValueFormsAndRefusesWithOneLine) {
  struct Case {
    std::vector<std::string> args;
    std::optional<int> status;  // nothing: parsed
    std::string seen;           // the options taken and the operands, or the error line
  };
  // A lone "-" is an operand to this parser, and everything after "--" is an operand even if it
  // looks like an option. A value may follow in the next argument or after "=", but a flag refuses
  // one.
  const Case cases[] = {
      {{"--seconds", "2.5", "FILE"}, std::nullopt, "seconds=2.5 operands=FILE"},
      {{"--seconds=2.5"}, std::nullopt, "seconds=2.5 operands="},
      {{"--plot=", "x"}, 2, "tool: --plot needs a PNG file, not an empty text"},
      {{"--json", "--count", "7", "A", "B"}, std::nullopt, "json count=7 operands=A,B"},
      {{"--", "--json", "-x"}, std::nullopt, "operands=--json,-x"},
      {{"-"}, std::nullopt, "operands=-"},
      {{"--json=yes"}, 2, "tool: --json takes no value"},
      {{"--seconds"}, 2, "tool: --seconds needs a number"},
      {{"--seconds", "abc"}, 2, "tool: --seconds: \"abc\" is not a number"},
      {{"--seconds", "1e99"}, 2, "tool: --seconds: 1e99 is outside 0 to 60"},
      {{"--count", "1.5"}, 2, "tool: --count: \"1.5\" is not a whole number"},
      {{"--count", "-1"}, 2, "tool: --count: -1 is outside 0 to 9"},
      {{"--count", "99999999999999999999"}, 2, "tool: --count: 99999999999999999999 is outside"},
      {{"-x"}, 2, "tool: unknown option \"-x\""},
      {{"-1"}, 2, "tool: unknown option \"-1\""},
      {{"--jsonx"}, 2, "tool: unknown option \"--jsonx\""},
      {{"--jsonx=1"}, 2, "tool: unknown option \"--jsonx=1\""},
      // Nothing is taken before an unknown option anywhere on the line is found.
      {{"--count", "3", "--bogus"}, 2, "tool: unknown option \"--bogus\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // The start value -1 lies outside both accepted ranges, 0 to 60 and 0 to 9, so a value of 0 or
    // more below proves that the option was taken.
    double seconds = -1;
    int count = -1;
    bool json = false;
    std::string plot;
    cli::OptionParser parser({"tool", "Usage: tool\n"});
    // The parser writes to these variables during Parse, so they must stay alive until it has
    // returned.
    parser.Number("--seconds", seconds, 0, 60)
        .Integer("--count", count, 0, 9)
        .Flag("--json", json)
        .Text("--plot", "a PNG file", plot);
    CapturedStream out;
    CapturedStream err;
    const cli::OptionParser::Outcome outcome = parser.Parse(c.args, out.file(), err.file());
    EXPECT_EQ(outcome.exit_status, c.status);
    EXPECT_EQ(out.text(), "");
    if (c.status) {
      // The error only has to begin with the expected text, which lets the table leave out endings
      // such as the range or the usage hint.
      EXPECT_EQ(err.text().rfind(c.seen, 0), 0u) << err.text();
      // The first line break is also the last character, so the error is exactly one complete
      // line.
      EXPECT_EQ(err.text().find('\n'), err.text().size() - 1) << err.text();
      EXPECT_TRUE(outcome.operands.empty());
      EXPECT_EQ(count, -1) << "an option was taken from a refused line";
      continue;
    }
    EXPECT_EQ(err.text(), "");
    // The summary has a fixed order, json, count, seconds and then operands, regardless of the
    // order on the command line.
    std::string seen;
    if (json) seen += "json ";
    if (count >= 0) seen += "count=" + std::to_string(count) + " ";
    // PrintToString gives 2.5 as "2.5", where std::to_string would give "2.500000" and miss the
    // expected text.
    if (seconds >= 0) seen += "seconds=" + testing::PrintToString(seconds) + " ";
    seen += "operands=";
    for (std::size_t i = 0; i < outcome.operands.size(); ++i) {
      seen += (i > 0 ? "," : "") + outcome.operands[i];
    }
    EXPECT_EQ(seen, c.seen);
  }
}

TEST(OptionParser, HelpWinsOverAnErrorAndNegativeNumbersCanBeOperands) {
  int count = 0;
  cli::OptionParser parser({"tool", "Usage: tool\n"});
  parser.Integer("--count", count, 0, 9);
  {
    CapturedStream out;
    CapturedStream err;
    // The line holds an unknown option and a bad count, yet the -h at its end decides the outcome:
    // status 0, usage printed and no error text.
    const auto outcome = parser.Parse({"--bogus", "--count", "x", "-h"}, out.file(), err.file());
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(out.text(), "Usage: tool\n");
    EXPECT_EQ(err.text(), "");
  }
  // Without streams the caller answers help itself, and an error is only returned.
  const auto quiet = parser.Parse({"--help"}, nullptr, nullptr);
  // With null streams "--help" is treated like any other unknown option, so the caller has to look
  // for it before parsing.
  EXPECT_EQ(quiet.exit_status, 2);
  EXPECT_EQ(quiet.error, "unknown option \"--help\"");

  // The setting stays on the parser and applies to the Parse calls after it.
  parser.NegativeNumbersAreOperands();
  const auto negative = parser.Parse({"set", "-1.5", "--count", "-2"}, nullptr, nullptr);
  // "-1.5" passes as an operand, but "-2" follows --count and is therefore read as its value,
  // which fails the range 0 to 9.
  EXPECT_EQ(negative.error, "--count: -2 is outside 0 to 9");
  const auto operand = parser.Parse({"set", "-1.5", "-.5"}, nullptr, nullptr);
  // An empty exit status means the line was parsed. "-.5" counts as a negative number even without
  // a digit before the point.
  EXPECT_FALSE(operand.exit_status);
  EXPECT_EQ(operand.operands, (std::vector<std::string>{"set", "-1.5", "-.5"}));
}

}  // namespace
}  // namespace dualtask
