/*
 * Checks ReadTriggerSettings and the marker table against a parameter store held in memory. The
 * fixture opens a fresh store for each test, and the table of refusals opens another for each row.
 * A reading carries either an empty problem or a text that begins with the offending key.
 */
#include "trigger/trigger_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "params/memory_store_backend.h"
#include "params/parameter_store.h"

namespace dualtask::trigger {
namespace {

namespace keys = params::keys;

class TriggerSettingsTest : public ::testing::Test {
 protected:
  // The backend has to be in place before the store is opened, so that the store works on memory.
  void SetUp() override {
    params::SetStoreBackend(std::make_shared<params::MemoryStoreBackend>());
    params::OpenParameterStore("QAV");
  }
  void TearDown() override { params::SetStoreBackend(nullptr); }
};

TEST_F(TriggerSettingsTest, DefaultsSendNothingAndGiveEveryMarkerItsOwnCode) {
  const SettingsReading reading = ReadTriggerSettings();
  EXPECT_EQ(reading.problem, "");
  EXPECT_EQ(reading.settings.output, OutputKind::kNone);
  std::vector<uint8_t> seen;
  for (const MarkerInfo& info : MarkerTable()) {
    const uint8_t code = reading.settings.codes[static_cast<std::size_t>(info.marker)];
    SCOPED_TRACE(info.name);
    EXPECT_GE(code, 10);  // clear of the digits 1..9 a lab may send for its probes
    // The code is looked up before it is added, so a match can only come from an earlier marker.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), code), 0);
    seen.push_back(code);
  }
}

TEST_F(TriggerSettingsTest, MarkerTableFollowsTheMarkerOrder) {
  std::size_t index = 0;
  for (const MarkerInfo& info : MarkerTable()) {
    // The codes array is indexed by the marker's enum value, so the table has to list the markers
    // in that same order without gaps.
    EXPECT_EQ(static_cast<std::size_t>(info.marker), index++) << info.name;
    EXPECT_STREQ(info.key->section, "TRIGGER");
  }
  EXPECT_EQ(index, kMarkerCount);
}

// One set of stored values and the verdict expected for it.
struct RefusalCase {
  const char* output;
  const char* port;
  int32_t baud;
  int32_t pulse_ms;
  const params::IntegerKey* code_key;  // nullptr: codes stay at their defaults
  int32_t code;
  const char* named;  // the key the refusal names; nullptr: accepted
};

// The rows sit on the edges of each range: codes 0 and 255 pass while -1 and 256 fail, and a
// parallel pulse of 1 or 100 passes while 0 and 101 fail. A baud of 0 is accepted for parallel,
// and a code is checked even when the output is none.
TEST_F(TriggerSettingsTest, ValuesOutOfRangeAreRefusedNamingTheirKey) {
  const std::vector<RefusalCase> cases = {
      {"serial", "/dev/ttyUSB1", 115200, 10, nullptr, 0, nullptr},
      {"Parallel", "/dev/parport0", 115200, 1, nullptr, 0, nullptr},
      {"parallel", "/dev/parport0", 0, 100, nullptr, 0, nullptr},
      {"none", "", 0, 0, nullptr, 0,
       nullptr},  // nothing is opened, so port and rates do not matter
      {"none", "", 0, 0, &keys::kTriggerRunStart, 256, "TRIGGER/RUN_START"},
      {"serial", "/dev/ttyUSB1", 115200, 10, &keys::kTriggerProbeInSet, -1, "TRIGGER/PROBE_IN_SET"},
      {"serial", "/dev/ttyUSB1", 115200, 10, &keys::kTriggerFeedbackEnd, 255, nullptr},
      {"serial", "/dev/ttyUSB1", 115200, 10, &keys::kTriggerFeedbackEnd, 0, nullptr},
      {"serial", "/dev/ttyUSB1", 12345, 10, nullptr, 0, "TRIGGER/BAUD"},
      {"serial", "", 115200, 10, nullptr, 0, "TRIGGER/PORT"},
      {"parallel", "/dev/parport0", 115200, 0, nullptr, 0, "TRIGGER/PULSE_MS"},
      {"parallel", "/dev/parport0", 115200, 101, nullptr, 0, "TRIGGER/PULSE_MS"},
      {"usb", "/dev/ttyUSB1", 115200, 10, nullptr, 0, "TRIGGER/OUTPUT"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(std::string(c.output) + " " + c.port + " code " + std::to_string(c.code));
    // Each row starts from an empty backend. Otherwise the 256 written for RUN_START would stay in
    // the store and spoil the rows after it.
    params::CloseParameterStore();
    params::SetStoreBackend(std::make_shared<params::MemoryStoreBackend>());
    params::OpenParameterStore("QAV");
    params::Write(keys::kTriggerOutput, c.output);
    params::Write(keys::kTriggerPort, c.port);
    params::Write(keys::kTriggerBaud, c.baud);
    params::Write(keys::kTriggerPulseMs, c.pulse_ms);
    if (c.code_key != nullptr) params::Write(*c.code_key, c.code);
    const SettingsReading reading = ReadTriggerSettings();
    if (c.named == nullptr) {
      EXPECT_EQ(reading.problem, "");
      if (c.code_key != nullptr) {
        // The index is fixed because the accepted rows that set a code all use
        // kTriggerFeedbackEnd; an accepted row with another key needs its own marker here.
        EXPECT_EQ(reading.settings.codes[static_cast<std::size_t>(Marker::kFeedbackEnd)], c.code);
      }
    } else {
      // Searching backwards from position 0 can only match at the very start, so the text must
      // begin with the key and not merely contain it.
      EXPECT_EQ(reading.problem.rfind(c.named, 0), 0u) << reading.problem;
    }
  }
}

}  // namespace
}  // namespace dualtask::trigger
