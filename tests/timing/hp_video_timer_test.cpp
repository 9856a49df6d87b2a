// The component: properties, their setters and what they forward, the calibration and its
// fallbacks, and the clock.

#include "timing/hp_video_timer.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "core/log.h"
#include "support/fake_host.h"
#include "timing/headless_timer_rig.h"
#include "timing/hp_video_timer_thread.h"

namespace dualtask::timing {
namespace {

// The log ends each line with CR LF, so the last line lies between the final terminator and the
// one before it. For "a\r\nbc\r\n" end is 5, the search finds the earlier terminator at 1, and the
// result is the two characters from index 3, "bc". A log of a single line has no earlier
// terminator and is returned from index 0.
std::string LastLogLine() {
  const std::string text = LogText();
  if (text.size() < 2) return {};
  const size_t end = text.size() - 2;  // CR LF
  // Starting the search at end - 1 keeps it from finding the final terminator, which begins at
  // end.
  const size_t start = text.rfind("\r\n", end - 1);
  return text.substr(start == std::string::npos ? 0 : start + 2,
                     end - (start == std::string::npos ? 0 : start + 2));
}

// The host is declared before the rig because the rig is given its address: it must exist first
// and be destroyed last. Messages the component shows end up in host.messages, where a test can
// read them.
class TimerComponent : public ::testing::Test {
 protected:
  void SetUp() override { ResetLogForTesting(); }
  test::FakeHost host;
  HeadlessTimerRig rig{60, 806, &host};
};

TEST_F(TimerComponent, NewComponentHasTheDesignDefaults) {
  THPVideoTimer timer(rig.platform());
  EXPECT_EQ(timer.Frequency(), 1.0L);
  EXPECT_EQ(timer.TimePeriod(), 1.0L);
  EXPECT_EQ(timer.ThreadPriority(), TThreadPriority::tpLowest);
  EXPECT_FALSE(timer.Enabled());
  EXPECT_EQ(timer.Version(), "1.2V");
  EXPECT_EQ(timer.VideoFrequency(), 0u);
  EXPECT_EQ(timer.UpdateEventRefreshPeriods(), 0u);
  EXPECT_EQ(timer.UpdateEventMinimumScanLine(), 0u);
  EXPECT_EQ(timer.Thread().Period(), 1.0L);
  EXPECT_FALSE(timer.Thread().Running());
  EXPECT_TRUE(timer.HasTimeStamp());
  EXPECT_TRUE(timer.CpuIdPresent());
  EXPECT_EQ(timer.FeatureFlags(), 0x10u);
}

// The sign of the period selects the mode. A positive period gives periodic events alone and a
// video frequency of 0, zero gives video events alone, and a negative one gives both, with its
// magnitude as the thread's period: writing -0.5 s reads back as a frequency of -2 and a thread
// period of 0.5. Zero has no reciprocal, so it maps to zero in both directions.
TEST_F(TimerComponent, FrequencyAndTimePeriodAreReciprocalAndSelectTheMode) {
  struct Case {
    bool write_frequency;
    Extended value;
    Extended frequency;
    Extended time_period;
    uint32_t video_frequency;
    Extended period;
  };
  // The cases run in order on one timer, so the last also shows that a positive period takes the
  // video frequency from 60 back to 0.
  const Case cases[] = {
      {true, 4, 4, 0.25L, 0, 0.25L}, {false, 0, 0, 0, 60, 0},   {false, -0.5L, -2, -0.5L, 60, 0.5L},
      {true, 0, 0, 0, 60, 0},        {false, 2, 0.5L, 2, 0, 2},
  };
  THPVideoTimer timer(rig.platform());
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<double>(c.value));
    if (c.write_frequency) {
      timer.SetFrequency(c.value);
    } else {
      timer.SetTimePeriod(c.value);
    }
    EXPECT_EQ(timer.Frequency(), c.frequency);
    EXPECT_EQ(timer.TimePeriod(), c.time_period);
    EXPECT_EQ(timer.VideoFrequency(), c.video_frequency);
    EXPECT_EQ(timer.Thread().Period(), c.period);
  }
}

TEST_F(TimerComponent, ReadOnlyAndFixedPropertiesIgnoreWrites) {
  THPVideoTimer timer(rig.platform());
  timer.SetVersion("2.0");
  // The write is dropped without an error, and the calibrated 3000 MHz stays. Of the four setters
  // here, SetAbout alone stores what it is given.
  timer.SetProcessorSpeed(1.0);
  timer.SetHasTimeStamp(false);
  timer.SetAbout("made here");
  EXPECT_EQ(timer.Version(), "1.2V");
  EXPECT_EQ(timer.ProcessorSpeed(), 3000.0);
  EXPECT_TRUE(timer.HasTimeStamp());
  EXPECT_EQ(timer.About(), "made here");
}

TEST_F(TimerComponent, WritingTheVideoFrequencyOnlyComplains) {
  THPVideoTimer timer(rig.platform());
  // Video mode has to be selected first: until then the video frequency is 0, and the message
  // below quotes 60 as the current value.
  timer.SetTimePeriod(0);
  timer.SetVideoFrequency(0);
  EXPECT_TRUE(host.messages.empty());
  timer.SetVideoFrequency(75);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, "Attempt to change the video frequency from 60 to 75 ignored!");
  EXPECT_EQ(host.messages[0].caption, "Video frequency");
  EXPECT_EQ(host.messages[0].buttons, MessageButtons::Ok);
  EXPECT_EQ(timer.VideoFrequency(), 60u);
}

TEST_F(TimerComponent, UpdateSettersStoreAndLog) {
  THPVideoTimer timer(rig.platform());
  timer.SetUpdateEventRefreshPeriods(2);
  EXPECT_EQ(LastLogLine(), "Update event refresh periods: 2");
  timer.SetUpdateEventMinimumScanLine(0);
  EXPECT_EQ(LastLogLine(), "Update event minimum scan line: 0");
  timer.SetUpdateEventMinimumScanLine(517);
  EXPECT_EQ(LastLogLine(), "Update event minimum scan line: 517");
  EXPECT_EQ(timer.UpdateEventRefreshPeriods(), 2u);
  EXPECT_EQ(timer.UpdateEventMinimumScanLine(), 517u);
}

TEST_F(TimerComponent, DisplayThatCannotStartFailsTheSetterAndKeepsThePeriod) {
  // The failure is set before construction, yet the constructor does not throw: the display is
  // first needed when a zero or negative period asks for video events.
  rig.set_display_failure("No display can be opened.");
  THPVideoTimer timer(rig.platform());
  try {
    timer.SetTimePeriod(-0.5L);
    FAIL() << "no error";
  } catch (const DisplayError& error) {
    EXPECT_STREQ(error.what(), "No display can be opened.");
  }
  // The exception leaves the setter before the thread gets the new period, so the timer keeps the
  // 1 s it was built with.
  EXPECT_EQ(timer.VideoFrequency(), 0u);
  EXPECT_EQ(timer.Thread().Period(), 1.0L);
  EXPECT_THROW(timer.SetFrequency(0), DisplayError);
}

TEST_F(TimerComponent, DisplayWithoutARateGivesNoVideoEvents) {
  // Video mode can still be selected with a reported rate of 0. The setters succeed, but neither
  // boundaries nor updates are delivered, even with a refresh period of 2.
  rig.display().set_reported_hz(0);
  THPVideoTimer timer(rig.platform());
  timer.SetTimePeriod(0);
  timer.SetUpdateEventRefreshPeriods(2);
  int events = 0;
  timer.OnHighPrecisionVideoTimer = [&](auto...) { ++events; };
  timer.OnHighPrecisionUpdate = [&](auto...) { ++events; };
  timer.SetEnabled(true);
  rig.RunFor(timer, 1.0);
  EXPECT_EQ(timer.VideoFrequency(), 0u);
  EXPECT_EQ(events, 0);
}

TEST_F(TimerComponent, ClockRestartsAtEnablingAndRunsOnAfterDisabling) {
  THPVideoTimer timer(rig.platform());
  timer.SetTimePeriod(0);
  // These 5 s pass before enabling sets the start mark, so they must not show in the elapsed time.
  rig.clock().AdvanceSeconds(5);
  timer.SetEnabled(true);
  EXPECT_EQ(timer.ElapsedSeconds(), 0.0);
  rig.clock().AdvanceSeconds(0.25L);
  EXPECT_DOUBLE_EQ(timer.ElapsedSeconds(), 0.25);
  timer.SetEnabled(false);
  // 0.25 s at 3 GHz is 750 000 000 ticks. The total of 2 250 000 000 below no longer fits a signed
  // 32-bit integer.
  EXPECT_EQ(timer.ElapsedStamp(), 750'000'000);
  rig.clock().AdvanceSeconds(0.5L);
  EXPECT_DOUBLE_EQ(timer.ElapsedSeconds(), 0.75);
  EXPECT_EQ(timer.ElapsedTicks(), 2'250'000'000);
}

// Processor speed and time base for each combination of what the machine offers.
TEST(TimerCalibration, FallsBackThroughTheProcessorSpeedSources) {
  using Values = std::optional<std::map<std::string, std::string>>;
  // A ticks_per_second of 0 means that the time stamp counter could not be calibrated and does not
  // drive the clock. The processor speed may still be known then, and processor_hz is that speed
  // in MHz times 1 000 000.
  struct Case {
    const char* name;
    bool time_stamp;
    bool performance_counter;
    Values values;
    double speed;
    double ticks_per_second;
    int64_t processor_hz;
  };
  // Calibration against the performance counter wins over the operating system's 2400. Without it
  // the operating system's value is used, and failing that the counter is measured over the tick
  // count: 999 ms at 3 000 000 ticks each give 2 997 000 000, hence 2997 MHz. With neither a time
  // stamp nor a value to read, the speed is 0.
  const Case cases[] = {
      {"calibrated", true, true, Values{{{"~MHz", "2400"}}}, 3000, 3e9, 3'000'000'000},
      {"os speed", true, false, Values{{{"~MHz", "2400"}}}, 2400, 0, 2'400'000'000},
      {"second spelling", true, false, Values{{{"~MHz", "0"}, {"~Mhz", "1800"}}}, 1800, 0,
       1'800'000'000},
      // The tick-count measurement runs from the first tick change to t0 + 1000 ms: 999 ms.
      {"no os speed", true, false, std::nullopt, 2997, 0, 2'997'000'000},
      {"unreadable os speed", true, false, Values{{{"~MHz", "fast"}}}, 2997, 0, 2'997'000'000},
      {"missing os speed", true, false, Values{std::map<std::string, std::string>{}}, 2997, 0,
       2'997'000'000},
      {"no counter", false, true, Values{{{"~MHz", "2400"}}}, 2400, 0, 2'400'000'000},
      {"nothing", false, true, std::nullopt, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetLogForTesting();
    HeadlessTimerRig rig(60, 806);
    // What the machine offers must be set before the timer is built, because its constructor does
    // the calibration.
    rig.set_time_stamp_present(c.time_stamp);
    rig.set_performance_counter_present(c.performance_counter);
    rig.set_processor_speed_values(c.values);
    THPVideoTimer timer(rig.platform());
    EXPECT_EQ(timer.ProcessorSpeed(), c.speed);
    EXPECT_EQ(timer.TicksPerSecond(), c.ticks_per_second);
    EXPECT_EQ(timer.ProcessorHz(), c.processor_hz);
    EXPECT_EQ(timer.HasTimeStamp(), c.time_stamp);
    if (c.ticks_per_second == 0) {
      // The monotonic clock stands in; the operator log says so.
      EXPECT_NE(LogText().find("could not be calibrated"), std::string::npos);
      const double before = timer.ElapsedSeconds();
      EXPECT_GE(timer.ElapsedSeconds(), before);
    }
  }
}

TEST(TimerCalibration, WithoutIdentificationThereIsNoTimeStamp) {
  HeadlessTimerRig rig(60, 806);
  // The time stamp counter itself is not switched off. Without identification there are no feature
  // flags to announce it, so the timer must treat it as absent.
  rig.set_cpu_id_present(false);
  THPVideoTimer timer(rig.platform());
  EXPECT_FALSE(timer.CpuIdPresent());
  EXPECT_EQ(timer.FeatureFlags(), 0u);
  EXPECT_FALSE(timer.HasTimeStamp());
  EXPECT_EQ(timer.ProcessorSpeed(), 3000.0);  // from the operating system's value
}

}  // namespace
}  // namespace dualtask::timing
