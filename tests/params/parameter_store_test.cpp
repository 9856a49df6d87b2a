/*
 * Tests a typed parameter store through an in-memory backend: which defaults opening a store
 * writes, how each value type is read and written, and which names and values are refused. The
 * fixture installs a new MemoryStoreBackend for each of its tests and keeps a pointer to it, so a
 * test can plant or inspect raw registry values while it goes through OpenParameterStore, Read and
 * Write. The order matters: the backend is set first, then a store is opened, and then keys can be
 * used.
 */
#include "params/parameter_store.h"

#include <gtest/gtest.h>

#include "params/key_text.h"
#include "params/memory_store_backend.h"

namespace dualtask::params {
namespace {

// Signed numbers come in through a cast to uint32_t, so -500 is held as 0xFFFFFE0C and a reader
// has to turn the bits back into a signed value.
RegValue D(uint32_t v) {
  return RegValue::Dword(v);
}
RegValue S(const char* v) {
  return RegValue::Sz(v);
}
RegValue B(std::vector<uint8_t> v) {
  return RegValue::Binary(std::move(v));
}
// The little-endian bytes of 2.5 and 1.0, spelled out so that the byte order is checked too.
const std::vector<uint8_t> k2_5 = {0, 0, 0, 0, 0, 0, 0x04, 0x40};
// 1.0 has exponent bits 0x3FF and no fraction, which gives 0x3FF0000000000000; 2.5 is 1.25 times
// 2, which gives 0x4004000000000000. With the lowest byte first, the two non-zero bytes come last.
const std::vector<uint8_t> k1_0 = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};

class ParameterStoreTest : public ::testing::Test {
 protected:
  // A new backend also leaves no store open: ReadsAndWritesNeedAnOpenStore expects Read to fail
  // straight after this, even when an earlier test in the same process opened a store.
  void SetUp() override {
    backend_ = std::make_shared<MemoryStoreBackend>();
    SetStoreBackend(backend_);
  }
  void TearDown() override { SetStoreBackend(nullptr); }

  // Finds a key by text, for the tables that hold names as strings. Both parts are needed, because
  // a name such as DUAL_TASK occurs in RUNNING and in DURATION.
  const AnyKey& Key(const char* section, const char* name) {
    const AnyKey* key = FindKey(section, name);
    EXPECT_NE(key, nullptr) << section << "/" << name;
    return *key;
  }

  std::shared_ptr<MemoryStoreBackend> backend_;
};

struct DefaultCase {
  const char* section;
  const char* key;
  RegValue written;
  const char* read;
};

// The rows are checked by position, so the creation order of the sections, the order of values
// within a section and the order of KeyTable() must all agree with the list.
TEST_F(ParameterStoreTest, NewStoreGetsEveryDefaultInTableOrder) {
  // Rows of one section must stand together, because the written values are collected section by
  // section. On/off values are stored as the strings "0" and "1", not as DWORDs.
  const std::vector<DefaultCase> expected = {
      {"RUNNING", "DUAL_TASK", S("0"), "0"},
      {"RUNNING", "STROOP_TASK", S("0"), "0"},
      {"STROOP_TASK", "WAIT_FOR_ANSWER_INTERVAL", D(1000), "1000"},
      {"DUAL_TASK", "LAMBDA", B(k2_5), "2.5"},
      {"DUAL_TASK", "GAIN", B(k1_0), "1"},
      {"DUAL_TASK", "DISTANCE", D(580), "580"},
      {"DUAL_TASK", "REMEMBER_MOVEMENTS", S("1"), "1"},
      {"DUAL_TASK", "SERIAL_PORT_ID", S(""), ""},
      {"DURATION", "DUAL_TASK", D(600), "600"},
      {"DURATION", "STROOP_TASK", D(600), "600"},
      {"DURATION", "EXERCISE_TASK", D(30), "30"},
      {"DURATION", "BETWEEN_TASK_INTERVAL", D(300), "300"},
      {"DURATION", "BEFORE_TASK_INTERVAL", D(300), "300"},
      {"DURATION", "AFTER_TASK_INTERVAL", D(300), "300"},
      {"SESSION", "TRAINING", S("0"), "0"},
      {"SESSION", "USER_ID", S(""), ""},
      {"SESSION", "SESSION_ID", S(""), ""},
      {"WINDOW", "SHOW_MAXIMIZED", S("1"), "1"},
      {"WINDOW", "SHOW_WINDOWLESS", S("1"), "1"},
      {"WINDOW", "LEFT", D(0), "0"},
      {"WINDOW", "TOP", D(0), "0"},
      {"WINDOW", "HEIGHT", D(480), "480"},
      {"WINDOW", "WIDTH", D(640), "640"},
      {"START", "WITH_DUAL_TASK", S("1"), "1"},
      {"START", "WITH_SCORES_IN_THE_DUAL_TASK", S("1"), "1"},
      {"START", "WITH_SCORES_IN_THE_STROOP_TASK", S("1"), "1"},
      {"RESULTS", "INITIAL_PROFIT", D(3500), "3500"},
      {"RESULTS", "PROFIT_PER_POINT", D(20), "20"},
      {"RESULTS", "UPPER_BOUND_PROFIT_ON_TASK", D(500), "500"},
      {"RESULTS", "LOWER_BOUND_PROFIT_ON_TASK", D(static_cast<uint32_t>(-500)), "-500"},
      {"RESULTS", "SCORE_ON_TASK", D(0), "0"},
      {"RESULTS", "POINTS_ON_TASK", D(0), "0"},
      {"RESULTS", "PROFIT_ON_TASK", D(0), "0"},
      {"RESULTS", "DUAL_TASK_NOMINAL_SCORE", D(0), "0"},
      {"RESULTS", "STROOP_TASK_NOMINAL_SCORE", D(0), "0"},
      {"RESULTS", "DUAL_TASK_SCORE", D(0), "0"},
      {"RESULTS", "STROOP_TASK_SCORE", D(0), "0"},
      {"RESULTS", "PROFIT_ON_TASKS", D(0), "0"},
      {"TRIGGER", "OUTPUT", S("none"), "none"},
      {"TRIGGER", "PORT", S(""), ""},
      {"TRIGGER", "BAUD", D(115200), "115200"},
      {"TRIGGER", "PULSE_MS", D(10), "10"},
      {"TRIGGER", "PROBE_CODE_IS_DIGIT", S("0"), "0"},
      {"TRIGGER", "EXERCISE_START", D(11), "11"},
      {"TRIGGER", "EXERCISE_END", D(12), "12"},
      {"TRIGGER", "RUN_START", D(21), "21"},
      {"TRIGGER", "RUN_END", D(22), "22"},
      {"TRIGGER", "PROBE_IN_SET", D(31), "31"},
      {"TRIGGER", "PROBE_OUT_OF_SET", D(32), "32"},
      {"TRIGGER", "ANSWER_YES", D(41), "41"},
      {"TRIGGER", "ANSWER_NO", D(42), "42"},
      {"TRIGGER", "ANSWER_NOT_COUNTED", D(43), "43"},
      {"TRIGGER", "BOUNDARY_ERROR", D(51), "51"},
      {"TRIGGER", "FEEDBACK_START", D(61), "61"},
      {"TRIGGER", "FEEDBACK_END", D(62), "62"},
  };
  // Both size checks are ASSERTs because the last loop indexes KeyTable() and written with
  // positions of expected; a shorter list would be read past its end.
  ASSERT_EQ(KeyTable().size(), expected.size());
  OpenParameterStore("QAV");

  EXPECT_EQ(backend_->SubKeys("QAV"),
            (std::vector<std::string>{"RUNNING", "STROOP_TASK", "DUAL_TASK", "DURATION", "SESSION",
                                      "WINDOW", "START", "RESULTS", "TRIGGER"}));
  // The names are set through Key() and not from the loop's own strings, since these rows outlive
  // those strings. The lookup also reports a stored value that no key describes.
  std::vector<DefaultCase> written;
  for (const std::string& section : backend_->SubKeys("QAV")) {
    for (const NamedValue& v : backend_->Values("QAV\\" + section)) {
      written.push_back({nullptr, nullptr, v.value, nullptr});
      written.back().section = SectionOf(Key(section.c_str(), v.name.c_str()));
      written.back().key = NameOf(Key(section.c_str(), v.name.c_str()));
    }
  }
  ASSERT_EQ(written.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const DefaultCase& e = expected[i];
    SCOPED_TRACE(std::string(e.section) + "/" + e.key);
    EXPECT_STREQ(written[i].section, e.section);
    EXPECT_STREQ(written[i].key, e.key);
    EXPECT_EQ(written[i].written, e.written);
    // The table's order is the order of writing, and each entry reads back as its default.
    EXPECT_STREQ(SectionOf(KeyTable()[i]), e.section);
    EXPECT_STREQ(NameOf(KeyTable()[i]), e.key);
    EXPECT_EQ(ReadAsText(Key(e.section, e.key)), e.read);
  }
}

struct ReadCase {
  const char* section;
  const char* key;
  std::optional<RegValue> stored;
  const char* read;  // nullptr: the read fails naming the value
};

TEST_F(ParameterStoreTest, ReadRulesOfEachType) {
  // A word keeps its low 16 bits: 70000 is 65536 + 4464 and reads as 4464. An integer does not
  // wrap: "2147483648" is one above the largest signed 32-bit value and gives the default 0. Text
  // that is not wholly a number, such as "12.5" or " 5", also gives the key's default, whereas a
  // value of an unsuitable registry type is an error.
  const std::vector<ReadCase> cases = {
      // word: DWORD or decimal text, low 16 bits used
      {"DURATION", "DUAL_TASK", D(70000), "4464"},
      {"DURATION", "DUAL_TASK", D(0xFFFFFFFF), "65535"},
      {"DURATION", "DUAL_TASK", D(65535), "65535"},
      {"DURATION", "DUAL_TASK", S("120"), "120"},
      {"DURATION", "DUAL_TASK", S("65537"), "1"},
      {"DURATION", "DUAL_TASK", S("abc"), "600"},
      {"DURATION", "DUAL_TASK", S(""), "600"},
      {"DURATION", "DUAL_TASK", S("12.5"), "600"},
      {"DURATION", "DUAL_TASK", std::nullopt, "600"},
      {"DURATION", "DUAL_TASK", B({0x10, 0, 0, 0}), nullptr},
      // integer: signed 32 bits
      {"WINDOW", "LEFT", D(0xFFFFFFFF), "-1"},
      {"WINDOW", "LEFT", S("-20"), "-20"},
      {"WINDOW", "LEFT", S("+5"), "5"},
      {"WINDOW", "LEFT", S(" 5"), "0"},
      {"WINDOW", "LEFT", S("$10"), "0"},
      {"WINDOW", "LEFT", S("2147483648"), "0"},
      {"WINDOW", "LEFT", S("-2147483648"), "-2147483648"},
      {"RESULTS", "LOWER_BOUND_PROFIT_ON_TASK", S("x"), "-500"},
      {"WINDOW", "TOP", B({}), nullptr},
      // boolean: any non-zero number is true
      {"SESSION", "TRAINING", S("2"), "1"},
      {"SESSION", "TRAINING", S("-1"), "1"},
      {"SESSION", "TRAINING", S("0"), "0"},
      {"SESSION", "TRAINING", S("yes"), "0"},
      {"SESSION", "TRAINING", D(7), "1"},
      {"WINDOW", "SHOW_MAXIMIZED", S("no"), "1"},
      {"WINDOW", "SHOW_MAXIMIZED", D(0), "0"},
      {"SESSION", "TRAINING", B({1}), nullptr},
      // float: only an 8-byte binary value
      {"DUAL_TASK", "LAMBDA", B({0, 0, 0, 0, 0, 0, 0x0E, 0x40}), "3.75"},
      {"DUAL_TASK", "LAMBDA", std::nullopt, "2.5"},
      {"DUAL_TASK", "LAMBDA", S("2.5"), nullptr},
      {"DUAL_TASK", "LAMBDA", D(2), nullptr},
      {"DUAL_TASK", "GAIN", B({0, 0, 0x80, 0x3F}), nullptr},
      {"DUAL_TASK", "GAIN", B({0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0}), nullptr},
      // text: only a string value
      {"SESSION", "USER_ID", S("P3"), "P3"},
      {"SESSION", "USER_ID", D(7), nullptr},
      {"DUAL_TASK", "SERIAL_PORT_ID", B({0x41}), nullptr},
  };
  OpenParameterStore("QAV");
  for (const ReadCase& c : cases) {
    const std::string path = std::string("QAV\\") + c.section;
    SCOPED_TRACE(std::string(c.section) + "/" + c.key + " expecting " +
                 (c.read ? c.read : "error"));
    // Deleting first makes the rows without a stored value test a missing value, not what the row
    // before left behind.
    backend_->DeleteValue(path, c.key);
    if (c.stored) backend_->SetValue(path, c.key, *c.stored);
    if (c.read) {
      EXPECT_EQ(ReadAsText(Key(c.section, c.key)), c.read);
    } else {
      try {
        ReadAsText(Key(c.section, c.key));
        ADD_FAILURE() << "read did not fail";
      } catch (const StoreError& e) {
        EXPECT_EQ(std::string(e.what()), std::string("Invalid data type for '") + c.key + "'");
      }
    }
  }
}

TEST_F(ParameterStoreTest, WrongFormIsNeitherRepairedNorReplacedByOpening) {
  backend_->SetValue("QAV\\DUAL_TASK", "LAMBDA", S("2.5"));
  OpenParameterStore("QAV");
  // Reading twice shows that the first failure did not swap the stored string for a default.
  EXPECT_THROW(Read(keys::kDualTaskLambda), StoreError);
  EXPECT_THROW(Read(keys::kDualTaskLambda), StoreError);
  EXPECT_EQ(backend_->GetValue("QAV\\DUAL_TASK", "LAMBDA"), S("2.5"));
  // The other keys of that section stay missing and read as their defaults.
  EXPECT_EQ(backend_->Values("QAV\\DUAL_TASK").size(), 1u);
  EXPECT_EQ(Read(keys::kDualTaskGain), 1.0);
  EXPECT_EQ(Read(keys::kDualTaskDistance), 580);
}

// Opening fills a section only if it holds no value at all. The one planted value therefore keeps
// WINDOW at a single entry, and the absent keys get their defaults at read time.
TEST_F(ParameterStoreTest, SectionHoldingSomeValuesIsLeftAsItIs) {
  backend_->SetValue("QAV\\WINDOW", "LEFT", D(100));
  OpenParameterStore("QAV");
  EXPECT_EQ(backend_->Values("QAV\\WINDOW"), (std::vector<NamedValue>{{"LEFT", D(100)}}));
  EXPECT_EQ(Read(keys::kWindowLeft), 100);
  EXPECT_EQ(Read(keys::kWindowWidth), 640);
  EXPECT_EQ(Read(keys::kWindowHeight), 480);
  EXPECT_TRUE(Read(keys::kWindowShowMaximized));
  // Every other section of the store got its defaults.
  EXPECT_EQ(backend_->Values("QAV\\RESULTS").size(), 12u);
}

// Only values directly in a section count: DURATION exists with nothing in it, and WINDOW has just
// a subkey, whose X is ignored. Both get their full set of six.
TEST_F(ParameterStoreTest, SectionWithoutValuesCountsAsMissing) {
  backend_->CreateKey("QAV\\DURATION");
  backend_->CreateKey("QAV\\WINDOW\\Nested");  // a subkey is no value either
  backend_->SetValue("QAV\\WINDOW\\Nested", "X", D(1));
  OpenParameterStore("QAV");
  EXPECT_EQ(backend_->Values("QAV\\DURATION").size(), 6u);
  EXPECT_EQ(backend_->Values("QAV\\WINDOW").size(), 6u);
  EXPECT_EQ(backend_->GetValue("QAV\\DURATION", "EXERCISE_TASK"), D(30));
}

TEST_F(ParameterStoreTest, NamedStoreBecomesCurrentBesideTheDefaultOne) {
  OpenParameterStore("QAV");
  // 800 differs from the default, so reading 640 after the switch proves that reads moved to the
  // new store.
  Write(keys::kWindowWidth, 800);
  OpenParameterStore("Lab\\Study1");
  EXPECT_EQ(CurrentStoreName(), "Lab\\Study1");
  EXPECT_EQ(backend_->SubKeys("Lab"), std::vector<std::string>{"Study1"});
  EXPECT_EQ(backend_->SubKeys("Lab\\Study1").size(), Sections().size());
  EXPECT_EQ(Read(keys::kWindowWidth), 640);

  Write(keys::kRunningDualTask, true);
  Write(keys::kResultsDualTaskScore, 42);
  EXPECT_EQ(backend_->GetValue("Lab\\Study1\\RUNNING", "DUAL_TASK"), S("1"));
  EXPECT_EQ(backend_->GetValue("Lab\\Study1\\RESULTS", "DUAL_TASK_SCORE"), D(42));
  EXPECT_EQ(backend_->GetValue("QAV\\RUNNING", "DUAL_TASK"), S("0"));
  EXPECT_EQ(backend_->GetValue("QAV\\WINDOW", "WIDTH"), D(800));
}

struct WriteCase {
  const char* section;
  const char* key;
  std::optional<RegValue> before;
  const char* value;
  RegValue after;
};

// A number written over a string stays a string, whatever that string said, and otherwise becomes
// a DWORD. The other types ignore the old form: on/off values become the string "0" or "1", floats
// 8 bytes and text a string.
TEST_F(ParameterStoreTest, WritesUseTheRegistryFormOfTheirType) {
  const std::vector<WriteCase> cases = {
      {"RESULTS", "DUAL_TASK_SCORE", std::nullopt, "-7", D(static_cast<uint32_t>(-7))},
      {"RESULTS", "DUAL_TASK_SCORE", S("3"), "-7", S("-7")},
      {"RESULTS", "DUAL_TASK_SCORE", S("not a number"), "12", S("12")},
      {"RESULTS", "DUAL_TASK_SCORE", B({1, 2}), "12", D(12)},
      {"WINDOW", "WIDTH", D(1), "65535", D(65535)},
      {"WINDOW", "WIDTH", S("1"), "800", S("800")},
      {"WINDOW", "SHOW_MAXIMIZED", D(1), "0", S("0")},
      {"WINDOW", "SHOW_MAXIMIZED", std::nullopt, "true", S("1")},
      {"DUAL_TASK", "LAMBDA", S("junk"), "3.75", B({0, 0, 0, 0, 0, 0, 0x0E, 0x40})},
      {"SESSION", "USER_ID", D(5), "P3", S("P3")},
  };
  OpenParameterStore("QAV");
  for (const WriteCase& c : cases) {
    const std::string path = std::string("QAV\\") + c.section;
    SCOPED_TRACE(std::string(c.section) + "/" + c.key + " = " + c.value);
    backend_->DeleteValue(path, c.key);
    if (c.before) backend_->SetValue(path, c.key, *c.before);
    WriteFromText(Key(c.section, c.key), c.value);
    EXPECT_EQ(backend_->GetValue(path, c.key), c.after);
  }
  // The last SHOW_MAXIMIZED row stored "1", which is also the default, so false can only come from
  // this write.
  Write(keys::kWindowShowMaximized, false);
  EXPECT_FALSE(Read(keys::kWindowShowMaximized));
}

// Writing is stricter than reading: "2" is refused for an on/off value though a stored "2" reads
// as true, and "65536" is refused for a word though a stored "65537" wraps to 1. For a float,
// "nan" and "inf" are refused too.
TEST_F(ParameterStoreTest, ValuesThatDoNotParseWriteNothing) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"LAMBDA", "abc"},  {"LAMBDA", "nan"},       {"LAMBDA", "inf"},        {"LAMBDA", ""},
      {"LAMBDA", "2,5"},  {"LEFT", "1.5"},         {"LEFT", "9999999999"},   {"WIDTH", "-1"},
      {"WIDTH", "65536"}, {"SHOW_MAXIMIZED", "2"}, {"SHOW_MAXIMIZED", "yes"}};
  OpenParameterStore("QAV");
  for (const auto& [name, text] : cases) {
    const AnyKey& key = Key(name == std::string("LAMBDA") ? "DUAL_TASK" : "WINDOW", name);
    const auto before = backend_->GetValue(std::string("QAV\\") + SectionOf(key), name);
    EXPECT_THROW(WriteFromText(key, text), ValueSyntaxError) << name << " = '" << text << "'";
    EXPECT_EQ(backend_->GetValue(std::string("QAV\\") + SectionOf(key), name), before);
  }
}

TEST_F(ParameterStoreTest, NamesCompareWithoutCaseAsInTheRegistry) {
  // Planted before opening with the bytes of 1.0, not the default 2.5, so the read shows that the
  // lower-case entry was found.
  backend_->SetValue("qav\\dual_task", "lambda", B(k1_0));
  OpenParameterStore("Qav");
  EXPECT_EQ(Read(keys::kDualTaskLambda), 1.0);
  Write(keys::kDualTaskLambda, 2.5);
  // The one value keeps the spelling it was created with; no second one appears.
  EXPECT_EQ(backend_->Values("QAV\\DUAL_TASK"), (std::vector<NamedValue>{{"lambda", B(k2_5)}}));
  EXPECT_EQ(backend_->SubKeys("QAV").size(), Sections().size());
  // Subkeys are listed in creation order and dual_task was there before opening, so it comes ahead
  // of RUNNING.
  EXPECT_EQ(backend_->SubKeys("QAV").front(), "dual_task");
  EXPECT_NE(FindKey("window", "width"), nullptr);
  EXPECT_EQ(FindKey("WINDOW", "LAMBDA"), nullptr);
}

// Each of these names has an empty part when split at the backslash: the whole name, the start,
// the end or the middle.
TEST_F(ParameterStoreTest, StoreNamesThatAreNoKeyPathAreRefused) {
  OpenParameterStore("QAV");
  for (const char* name : {"", "\\QAV", "QAV\\", "Lab\\\\Study1"}) {
    EXPECT_THROW(OpenParameterStore(name), StoreError) << "'" << name << "'";
  }
  // A refused name changes nothing: the store opened before stays current, and no Study1 appears
  // under Lab.
  EXPECT_EQ(CurrentStoreName(), "QAV");
  EXPECT_EQ(backend_->SubKeys("Lab"), std::vector<std::string>{});
}

TEST_F(ParameterStoreTest, ReadsAndWritesNeedAnOpenStore) {
  EXPECT_THROW(Read(keys::kWindowWidth), StoreError);
  EXPECT_THROW(Write(keys::kWindowWidth, 1), StoreError);
  SetStoreBackend(nullptr);
  EXPECT_THROW(OpenParameterStore("QAV"), StoreError);
}

// Uses as few digits as still give the same double back: a third needs 16 of them. Whole values
// lose the decimal point, which is why GAIN's default is expected as "1" in the defaults table.
TEST(FormatDouble, ShortestFormThatReadsBack) {
  EXPECT_EQ(FormatDouble(2.5), "2.5");
  EXPECT_EQ(FormatDouble(1.0), "1");
  EXPECT_EQ(FormatDouble(0.1), "0.1");
  EXPECT_EQ(FormatDouble(-3.0), "-3");
  EXPECT_EQ(FormatDouble(1.0 / 3.0), "0.3333333333333333");
}

}  // namespace
}  // namespace dualtask::params
