// The command-line parts every executable shares, and the experiment program's own options: which
// command lines end at once (and with what) and which start a session.

#include "app/command_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/program_options.h"

namespace dualtask {
namespace {

// A FILE* whose text can be read back.
class CapturedStream {
 public:
  // open_memstream keeps the addresses of buffer_ and size_ and updates both as text is written.
  // They are declared before file_, so their initialisers have run by then and cannot wipe what
  // the call stores.
  CapturedStream() : file_(open_memstream(&buffer_, &size_)) {}
  ~CapturedStream() {
    // Closing comes first, as it may still write to the buffer; the buffer belongs to the caller
    // and needs free, not delete.
    std::fclose(file_);
    std::free(buffer_);
  }
  std::FILE* file() { return file_; }
  std::string text() {
    // buffer_ and size_ are only up to date after a flush. The text is copied, because a later
    // write may move the buffer.
    std::fflush(file_);
    return std::string(buffer_, size_);
  }

 private:
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
};

TEST(CommandLine, HelpAndVersionAreAnsweredOnlyBeforeADoubleDash) {
  struct Case {
    std::vector<std::string> args;
    // Whether the tool takes -h as help; with false the same argument goes unanswered.
    bool short_help;
    bool answered;
    std::string out;
  };
  const std::string version = "tool " + std::string(cli::ProgramVersion()) + "\n";
  // The rows fix these rules: an option counts after a file name too, the first of two wins,
  // nothing after "--" is looked at, and "--helpful" does not pass as a longer "--help".
  const Case cases[] = {
      {{}, true, false, ""},
      {{"--help"}, true, true, "Usage: tool\n"},
      {{"-h"}, true, true, "Usage: tool\n"},
      {{"-h"}, false, false, ""},
      {{"FILE", "--version"}, true, true, version},
      {{"--version", "--help"}, true, true, version},
      {{"--", "--help"}, true, false, ""},
      {{"--helpful"}, true, false, ""},
  };
  for (const Case& c : cases) {
    CapturedStream out;
    const auto status =
        cli::AnswerHelpOrVersion({"tool", "Usage: tool\n", c.short_help}, c.args, out.file());
    // An ASSERT with the arguments in its message, since the rows share one line and a failure
    // would not tell which it was.
    ASSERT_EQ(status.has_value(), c.answered) << testing::PrintToString(c.args);
    if (status) {
      EXPECT_EQ(*status, 0);
    }
    // Checked for unanswered rows as well: these must print nothing.
    EXPECT_EQ(out.text(), c.out) << testing::PrintToString(c.args);
  }
}

// The version must hold a dot, so neither an empty text nor the word "unknown" passes.
TEST(CommandLine, VersionComesFromTheBuild) {
  const std::string version(cli::ProgramVersion());
  EXPECT_NE(version, "unknown");
  EXPECT_NE(version.find('.'), std::string::npos) << version;
}

// The line break inside the message comes out as a space, which keeps the error on one line even
// when the message quotes odd input.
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
  // The range is 0 to 10 with both ends allowed. The whole text must be the number: "5s" has a
  // tail and " 5" a leading blank, which strtod alone would skip. "1e1" is 10 and passes, while
  // nan and inf are refused although strtod reads them.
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
      // A refusal must name both the option and the text given, so the user can find it on the
      // command line.
      EXPECT_NE(problem.find("--seconds"), std::string::npos) << problem;
      EXPECT_NE(problem.find(c.text), std::string::npos) << problem;
    }
  }
}

TEST(ProgramOptions, AnArgumentStartingWithTwoDashesNeverStartsASession) {
  struct Case {
    std::vector<std::string> args;
    std::optional<int> status;  // nothing: a session starts
    const char* out_has;
    const char* err_has;
  };
  // Position does not matter: "--version" is answered as the third argument and "--store=x"
  // refused as the fourth. A bare "--" is refused here, while AnswerHelpOrVersion takes it as the
  // end of the options. One dash is no option at all, so "-h" starts a session.
  const Case cases[] = {
      {{}, std::nullopt, "", ""},
      {{"t", "3", "Lab\\Study1"}, std::nullopt, "", ""},
      {{"t", "abc"}, std::nullopt, "", ""},  // the start itself reports the run number
      {{"-h"}, std::nullopt, "", ""},        // a first letter that is not t: scores off
      {{"trackingtaskwidth=600"}, std::nullopt, "", ""},
      {{"--help"}, 0, "SCORES [RUN [STORE]]", ""},
      {{"t", "3", "--version"}, 0, "dualtask ", ""},
      {{"--helpp"}, 2, "", "unknown option \"--helpp\""},
      {{"t", "3", "QAV", "--store=x"}, 2, "", "\"--store=x\""},
      {{"--"}, 2, "", "\"--\""},
  };
  for (const Case& c : cases) {
    CapturedStream out;
    CapturedStream err;
    const auto status = AnswerProgramOptions(c.args, out.file(), err.file());
    EXPECT_EQ(status, c.status) << testing::PrintToString(c.args);
    // An empty out_has or err_has is found in any text, so such a row makes no demand on that
    // stream here.
    EXPECT_NE(out.text().find(c.out_has), std::string::npos) << out.text();
    EXPECT_NE(err.text().find(c.err_has), std::string::npos) << err.text();
    // A command line that starts a session must leave both streams empty, which the searches above
    // cannot show.
    if (!status) {
      EXPECT_EQ(out.text() + err.text(), "");
    }
  }
}

TEST(ProgramOptions, UnattendedBoxSecondsTakesWholeSecondsElseOneMinute) {
  struct Case {
    const char* value;  // nullptr: unset
    int seconds;
  };
  // Only a whole number above zero is taken. Zero, a negative, a fraction, a word and an empty
  // value all give the same 60 seconds as an unset variable.
  const Case cases[] = {{nullptr, 60}, {"5", 5},    {"86400", 86400}, {"0", 60},
                        {"-3", 60},    {"1.5", 60}, {"abc", 60},      {"", 60}};
  for (const Case& c : cases) {
    if (c.value == nullptr) {
      unsetenv("DUALTASK_BOX_TIMEOUT");
    } else {
      // The 1 lets setenv replace the value left by the row before; with 0 every later row would
      // still see the first one.
      setenv("DUALTASK_BOX_TIMEOUT", c.value, 1);
    }
    // The null pointer is swapped for a word before it reaches the message.
    EXPECT_EQ(UnattendedBoxSeconds(), c.seconds) << (c.value ? c.value : "unset");
  }
  // The environment belongs to the whole process, so the last row's value would otherwise reach
  // tests that run later.
  unsetenv("DUALTASK_BOX_TIMEOUT");
}

}  // namespace
}  // namespace dualtask
