// dualtask-store as a study script runs it: the built binary, against a database of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "params/parameter_store.h"
#include "params/reg_value_text.h"
#include "platform/store/sqlite_store_backend.h"
#include "store_temp_dir.h"

namespace dualtask::store {
namespace {

using namespace params;

// The status stays -1 when the tool did not exit by itself, for example when a signal ended it, so
// it equals none of the statuses the tests expect.
struct ToolResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Run starts the tool and waits for it; tests that need to act while it runs call Start and Wait
// themselves. The output always goes to the same two files in the test's folder, so a started tool
// must be waited for before the next one starts.
class StoreToolTest : public ::testing::Test {
 protected:
  // A failed assertion here skips the test body. Otherwise a missing binary would show up only as
  // status 127 in every test.
  void SetUp() override {
    ASSERT_EQ(access(kTool, X_OK), 0) << kTool << " is missing: build the dualtask-store target";
  }

  // Starts the tool with DUALTASK_REGISTRY naming `database` (the test's own by default).
  pid_t Start(const std::vector<std::string>& args, const std::filesystem::path& database = {}) {
    const std::string registry = (database.empty() ? File() : database).string();
    const std::string out = (dir_.path() / "out").string();
    const std::string err = (dir_.path() / "err").string();
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("DUALTASK_REGISTRY", registry.c_str(), 1);
      // Output goes to files, not pipes, so the tool cannot block on a full pipe while the test is
      // busy writing to the store. O_TRUNC drops what the previous run left.
      dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
      dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
      // execv wants writable pointers and a closing null, but it does not change the strings,
      // which live on in args.
      std::vector<char*> argv = {const_cast<char*>(kTool)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(kTool, argv.data());
      // Reached only when execv fails. _exit skips the exit handlers and buffered output that the
      // child copied from the test process, and 127 is none of the tool's own statuses.
      _exit(127);
    }
    return pid;
  }
  ToolResult Wait(pid_t pid) {
    ToolResult result;
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    // Read only after the tool has ended, when both files are complete.
    result.out = Slurp(dir_.path() / "out");
    result.err = Slurp(dir_.path() / "err");
    return result;
  }
  ToolResult Run(const std::vector<std::string>& args, const std::filesystem::path& db = {}) {
    return Wait(Start(args, db));
  }

  std::filesystem::path File() const { return dir_.File("registry.sqlite"); }

  // Every key and value in the database, to show that a failed command wrote nothing.
  std::string Dump() {
    // A database that does not exist yet gives an empty text and is not opened, so looking does
    // not create it.
    if (!std::filesystem::exists(File())) return "";
    SqliteStoreBackend backend(File());
    std::string text;
    // Goes depth first, a key's values before its subkeys. A value gives a line such as
    // QAV\WINDOW/WIDTH=dword:640, and each subkey a line of its own, so even a key without values
    // shows. It is a std::function because the lambda calls itself.
    std::function<void(const std::string&)> walk = [&](const std::string& path) {
      for (const NamedValue& v : backend.Values(path)) {
        text += path + "/" + v.name + "=" + RegTypeName(v.value.type) + ":" +
                FormatRegValue(v.value) + "\n";
      }
      for (const std::string& sub : backend.SubKeys(path)) {
        text += path + "\\" + sub + "\n";
        walk(path + "\\" + sub);
      }
    };
    // Only these two top keys are walked; a test that writes under another one must add it here.
    for (const char* top : {"QAV", "Lab"}) {
      if (backend.KeyExists(top)) walk(top);
    }
    return text;
  }

  static std::string Slurp(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // The build defines DUALTASK_BINARY_DIR as a string literal, which joins with the tool's name at
  // compile time.
  static constexpr const char* kTool = DUALTASK_BINARY_DIR "/dualtask-store";
  StoreTempDir dir_;
};

TEST_F(StoreToolTest, GetPrintsWhatTheProgramReads) {
  struct Case {
    std::vector<std::string> set;  // a set command's arguments after the store, or none
    const char* section;
    const char* key;
    const char* printed;
  };
  // The rows share one database and run in order, so those that expect defaults must come before
  // those that set the same value. Odd stored values are read as the program reads them: DURATION
  // keeps the low 16 bits, so 70000 gives 70000 - 65536 = 4464 and -1 gives 65535, while LEFT is
  // signed and 0xFFFFFFFF gives -1. The binary row holds the little-endian bytes of the double
  // 3.5. As a flag, the text 2 counts as 1 and x as 0.
  const std::vector<Case> cases = {
      {{}, "DUAL_TASK", "LAMBDA", "2.5"},
      {{}, "dual_task", "gain", "1"},
      {{}, "WINDOW", "WIDTH", "640"},
      {{}, "RESULTS", "LOWER_BOUND_PROFIT_ON_TASK", "-500"},
      {{}, "DUAL_TASK", "SERIAL_PORT_ID", ""},
      {{"DUAL_TASK", "LAMBDA", "0.1"}, "DUAL_TASK", "LAMBDA", "0.1"},
      {{"DUAL_TASK", "GAIN", "-1e-3"}, "DUAL_TASK", "GAIN", "-0.001"},
      {{"--type", "binary", "DUAL_TASK", "LAMBDA", "0000000000000C40"},
       "DUAL_TASK",
       "LAMBDA",
       "3.5"},
      {{"--type", "dword", "DURATION", "DUAL_TASK", "70000"}, "DURATION", "DUAL_TASK", "4464"},
      {{"--type", "dword", "DURATION", "DUAL_TASK", "-1"}, "DURATION", "DUAL_TASK", "65535"},
      {{"--type", "dword", "WINDOW", "LEFT", "0xFFFFFFFF"}, "WINDOW", "LEFT", "-1"},
      {{"--type", "sz", "SESSION", "TRAINING", "2"}, "SESSION", "TRAINING", "1"},
      {{"--type", "sz", "SESSION", "TRAINING", "x"}, "SESSION", "TRAINING", "0"},
      {{"SESSION", "TRAINING", "true"}, "SESSION", "TRAINING", "1"},
      {{"SESSION", "USER_ID", "P 3"}, "SESSION", "USER_ID", "P 3"},
      {{"--", "WINDOW", "TOP", "-20"}, "WINDOW", "TOP", "-20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    if (!c.set.empty()) {
      std::vector<std::string> args = {"set"};
      // Options go before the store's name, as a script writes them.
      size_t i = 0;
      // Moves the type and its option in front of the store's name. The row that begins with -- is
      // not moved and runs as set QAV -- WINDOW TOP -20.
      if (c.set[0] == "--type") {
        args.insert(args.end(), {"--type", c.set[1]});
        i = 2;
      }
      args.push_back("QAV");
      args.insert(args.end(), c.set.begin() + i, c.set.end());
      const ToolResult set = Run(args);
      ASSERT_EQ(set.status, 0) << set.err;
      EXPECT_EQ(set.out, "");
    }
    const ToolResult get = Run({"get", "QAV", c.section, c.key});
    EXPECT_EQ(get.status, 0) << get.err;
    EXPECT_EQ(get.out, std::string(c.printed) + "\n");
  }
}

TEST_F(StoreToolTest, QueryListsEveryValueWithItsRegistryType) {
  // The first set also fills the new store with its defaults, which is why the query lists far
  // more than the values set here.
  ASSERT_EQ(Run({"set", "Lab\\Study1", "RESULTS", "DUAL_TASK_SCORE", "-12"}).status, 0);
  ASSERT_EQ(Run({"set", "--type", "sz", "Lab\\Study1", "WINDOW", "WIDTH", "800"}).status, 0);
  // An integer that exists as text stays text.
  ASSERT_EQ(Run({"set", "Lab\\Study1", "WINDOW", "WIDTH", "1024"}).status, 0);
  const ToolResult query = Run({"query", "Lab\\Study1"});
  ASSERT_EQ(query.status, 0) << query.err;
  std::vector<std::string> lines;
  std::istringstream in(query.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // The indices below depend on the order of sections and values, so a new default shifts every
  // line after it and changes this count.
  ASSERT_EQ(lines.size(), 55u);
  EXPECT_EQ(lines.front(), "RUNNING\tDUAL_TASK\tsz\t0");
  // The little-endian bytes of the double 2.5, whose hexadecimal form is 4004000000000000.
  EXPECT_EQ(lines[3], "DUAL_TASK\tLAMBDA\tbinary\t0000000000000440");
  EXPECT_EQ(lines[7], "DUAL_TASK\tSERIAL_PORT_ID\tsz\t");
  EXPECT_EQ(lines[22], "WINDOW\tWIDTH\tsz\t1024");
  // A dword is shown signed here: -500, not 4294966796.
  EXPECT_EQ(lines[29], "RESULTS\tLOWER_BOUND_PROFIT_ON_TASK\tdword\t-500");
  EXPECT_EQ(lines[35], "RESULTS\tDUAL_TASK_SCORE\tdword\t-12");
  EXPECT_EQ(lines[38], "TRIGGER\tOUTPUT\tsz\tnone");
  EXPECT_EQ(lines.back(), "TRIGGER\tFEEDBACK_END\tdword\t62");
}

TEST_F(StoreToolTest, DeleteRemovesAValueASectionOrAStore) {
  ASSERT_EQ(Run({"set", "QAV", "WINDOW", "WIDTH", "800"}).status, 0);
  EXPECT_EQ(Run({"delete", "QAV", "WINDOW", "width"}).status, 0);
  EXPECT_EQ(Dump().find("WIDTH"), std::string::npos);
  // The default is printed although the value is gone from the database.
  EXPECT_EQ(Run({"get", "QAV", "WINDOW", "WIDTH"}).out, "640\n");
  EXPECT_EQ(Dump().find("WIDTH"), std::string::npos);  // a section that exists is not refilled

  EXPECT_EQ(Run({"delete", "QAV", "WINDOW"}).status, 0);
  EXPECT_EQ(Dump().find("WINDOW"), std::string::npos);
  // Unlike a single missing value, a missing section is written anew with all its defaults when
  // the store is opened, so here even a get changes the database.
  EXPECT_EQ(Run({"get", "QAV", "WINDOW", "WIDTH"}).out, "640\n");
  EXPECT_NE(Dump().find("QAV\\WINDOW/WIDTH=dword:640"), std::string::npos);

  EXPECT_EQ(Run({"delete", "QAV"}).status, 0);
  EXPECT_EQ(Dump(), "");
  // Deleting must not fill in the defaults first, or there would be something to delete again and
  // the status would be 0.
  const ToolResult again = Run({"delete", "QAV"});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("nothing to delete"), std::string::npos);
}

TEST_F(StoreToolTest, WrongUsageFailsWithStatus2AndWritesNothing) {
  // Gives the store a value that differs from its default, so that a case which reset or overwrote
  // it would change the dump.
  ASSERT_EQ(Run({"set", "QAV", "WINDOW", "WIDTH", "800"}).status, 0);
  const std::string before = Dump();
  // Each row breaks one rule, such as a missing or extra argument, an unknown name, a bad number
  // or a misplaced option. 65536 is one too many for WIDTH's 16 bits and 4294967296 one too many
  // for a dword. Lab\Study9 does not exist yet, so a command that opened the store before checking
  // its value would show in the dump.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frob", "QAV"},
      {"get", "QAV", "WINDOW"},
      {"get", "QAV", "WINDOW", "WIDTH", "extra"},
      {"get", "QAV", "WINDOW", "LAMBDA"},
      {"set", "QAV", "NOPE", "X", "1"},
      {"set", "QAV", "WINDOW", "WIDTH"},
      {"set", "QAV", "WINDOW", "WIDTH", "65536"},
      {"set", "QAV", "WINDOW", "WIDTH", "abc"},
      {"set", "QAV", "WINDOW", "SHOW_MAXIMIZED", "yes"},
      {"set", "QAV", "DUAL_TASK", "LAMBDA", "nan"},
      {"set", "Lab\\Study9", "DUAL_TASK", "LAMBDA", "2,5"},
      {"set", "--type", "qword", "QAV", "WINDOW", "WIDTH", "1"},
      {"set", "--type", "binary", "QAV", "DUAL_TASK", "LAMBDA", "abc"},
      // NaN, +infinity and -infinity as the 8 little-endian bytes of a double.
      {"set", "--type", "binary", "QAV", "DUAL_TASK", "LAMBDA", "000000000000f87f"},
      {"set", "--type", "binary", "QAV", "DUAL_TASK", "GAIN", "000000000000F07F"},
      {"set", "--type", "binary", "QAV", "DUAL_TASK", "GAIN", "000000000000f0ff"},
      {"set", "QAV", "DUAL_TASK", "GAIN", "inf"},
      {"set", "--type", "dword", "QAV", "WINDOW", "WIDTH", "4294967296"},
      {"set", "--type"},
      {"set", "Lab\\\\Study1", "WINDOW", "WIDTH", "1"},
      {"get", "--type", "sz", "QAV", "WINDOW", "WIDTH"},
      {"query"},
      {"delete"},
      {"--verbose", "query", "QAV"},
  };
  for (const auto& args : cases) {
    std::string line;
    for (const auto& a : args) line += a + " ";
    SCOPED_TRACE(line);
    const ToolResult result = Run(args);
    EXPECT_EQ(result.status, 2);
    // Complaints go to standard error only, so a script that captures the output never takes one
    // for a value. Help that was asked for goes to standard output with status 0.
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err, "");
  }
  EXPECT_EQ(Dump(), before);

  const ToolResult help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("dualtask-store query STORE"), std::string::npos);
}

TEST_F(StoreToolTest, StoreFailuresExitWithStatus1) {
  // The forced type stores the number as text, which the program does not accept for LAMBDA. The
  // command line of the get below is correct, so the failure gets status 1, not the 2 of wrong
  // usage.
  ASSERT_EQ(Run({"set", "--type", "sz", "QAV", "DUAL_TASK", "LAMBDA", "2.5"}).status, 0);
  const ToolResult wrong_form = Run({"get", "QAV", "DUAL_TASK", "LAMBDA"});
  EXPECT_EQ(wrong_form.status, 1);
  EXPECT_EQ(wrong_form.err, "dualtask-store: Invalid data type for 'LAMBDA'\n");
  EXPECT_NE(Dump().find("QAV\\DUAL_TASK/LAMBDA=sz:2.5"), std::string::npos);  // not repaired

  // A folder stands where the database file should be, so opening fails and the error must name
  // the path.
  const ToolResult no_database = Run({"get", "QAV", "WINDOW", "WIDTH"}, dir_.path());
  EXPECT_EQ(no_database.status, 1);
  EXPECT_NE(no_database.err.find("'" + dir_.path().string() + "'"), std::string::npos)
      << no_database.err;
}

TEST_F(StoreToolTest, ScriptReadsAndWritesWhileTheProgramWrites) {
  // This process plays the program: it keeps writing while the tool runs beside it.
  SetStoreBackend(std::make_shared<SqliteStoreBackend>(File()));
  // Writes the defaults before the first tool starts, so the tool finds a complete store.
  OpenParameterStore("Lab\\Study1");
  const std::string a(2000, 'a');
  const std::string b(2000, 'b');
  for (int round = 0; round < 8; ++round) {
    // Started before the writes and waited for after them, so that the two can overlap.
    const pid_t reader = Start({"get", "Lab\\Study1", "SESSION", "USER_ID"});
    for (int i = 0; i < 5; ++i) {
      // The value changes on every write, also from one round to the next: round 0 ends with b and
      // round 1 begins with a. As each text repeats one letter, a mix of two writes would show.
      Write(keys::kSessionUserId, (round + i) % 2 ? a : b);
      Write(keys::kDualTaskLambda, 1.5 + i);
    }
    const ToolResult read = Wait(reader);
    EXPECT_EQ(read.status, 0) << read.err;
    // The empty line is the default USER_ID, which the first reader may see before anything is
    // written.
    EXPECT_TRUE(read.out == a + "\n" || read.out == b + "\n" || read.out == "\n")
        << read.out.size();

    const pid_t writer =
        Start({"set", "Lab\\Study1", "RESULTS", "DUAL_TASK_SCORE", std::to_string(round)});
    for (int i = 0; i < 5; ++i) {
      // While the tool runs, the score may be the old one or the new one, so only the absence of
      // an error is checked. The exact number is compared once the tool has ended.
      EXPECT_NO_THROW(Read(keys::kResultsDualTaskScore));
      Write(keys::kRunningDualTask, i % 2 == 0);
    }
    EXPECT_EQ(Wait(writer).status, 0);
    EXPECT_EQ(Read(keys::kResultsDualTaskScore), round);
  }
  // The backend is set for the whole process and would otherwise outlive the test, with its
  // connection open on a file whose folder is about to be removed.
  SetStoreBackend(nullptr);
}

}  // namespace
}  // namespace dualtask::store
