// The experiment program's own options: which command lines end at once (and with what) and
// which start a session.

#include "app/program_options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/captured_stream.h"

namespace dualtask {
namespace {

// Position matters for negative numbers: "-1" as the second argument passes through as a run
// number, while "-5" as the first is refused as an unknown option. Help and version are answered
// with status 0 even after operands, and refusals give status 2.
TEST(ProgramOptions, AnArgumentStartingWithADashNeverStartsASession) {
  struct Case {
    std::vector<std::string> args;
    std::optional<int> status;  // nothing: a session starts
    const char* out_has;
    const char* err_has;
  };
  const Case cases[] = {
      {{}, std::nullopt, "", ""},
      {{"t", "3", "Lab\\Study1"}, std::nullopt, "", ""},
      {{"t", "abc"}, std::nullopt, "", ""},  // the start itself reports the run number
      {{"-h"}, 0, "SCORES [RUN [STORE]]", ""},
      {{"t", "-1"}, std::nullopt, "", ""},  // the start itself judges a negative run number
      {{"-t"}, 2, "", "unknown option \"-t\""},
      {{"-"}, 2, "", "unknown option \"-\""},
      {{"-5", "3"}, 2, "", "unknown option \"-5\""},
      {{"t", "3", "--"}, 2, "", "unknown option \"--\""},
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
    const auto outcome = ParseProgramOptions(c.args, out.file(), err.file());
    const std::optional<int> status = outcome.exit_status;
    EXPECT_EQ(status, c.status) << testing::PrintToString(c.args);
    // An empty expected text is found in any output, so these two searches only test the cases
    // that name a text. Silence on both streams is checked below for the lines that start a
    // session.
    EXPECT_NE(out.text().find(c.out_has), std::string::npos) << out.text();
    EXPECT_NE(err.text().find(c.err_has), std::string::npos) << err.text();
    if (!status) {
      EXPECT_EQ(out.text() + err.text(), "");
      EXPECT_EQ(outcome.operands, c.args);
    }
  }
}

TEST(ProgramOptions, UnattendedBoxSecondsTakesWholeSecondsElseOneMinute) {
  struct Case {
    const char* value;  // nullptr: unset
    int seconds;
  };
  // Zero, negative, fractional, non-numeric and empty values all fall back to 60, the same as an
  // unset variable.
  const Case cases[] = {{nullptr, 60}, {"5", 5},    {"86400", 86400}, {"0", 60},
                        {"-3", 60},    {"1.5", 60}, {"abc", 60},      {"", 60}};
  for (const Case& c : cases) {
    if (c.value == nullptr) {
      unsetenv("DUALTASK_BOX_TIMEOUT");
    } else {
      // The last argument lets setenv replace the value left by the previous case.
      setenv("DUALTASK_BOX_TIMEOUT", c.value, 1);
    }
    EXPECT_EQ(UnattendedBoxSeconds(), c.seconds) << (c.value ? c.value : "unset");
  }
  // The environment belongs to the whole process, so the variable is removed for the tests that
  // follow.
  unsetenv("DUALTASK_BOX_TIMEOUT");
}

}  // namespace
}  // namespace dualtask
