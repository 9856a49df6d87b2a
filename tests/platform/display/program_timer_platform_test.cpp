// The program's timer platform: processor speed from the operating system and the real counters
// behind a calibrated timer.

#include "platform/display/program_timer_platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "core/log.h"
#include "platform/display/processor_clock.h"
#include "support/fake_host.h"
#include "timing/hp_video_timer.h"

namespace dualtask::display {
namespace {

TEST(ProcessorSpeed, TakesTheFirstProcessorsMhzFromCpuinfo) {
  struct Case {
    const char* text;
    std::map<std::string, std::string> values;
  };
  const Case cases[] = {
      {"processor\t: 0\ncpu MHz\t\t: 2096.003\n\nprocessor\t: 1\ncpu MHz\t\t: 3500.000\n",
       {{"~MHz", "2096"}}},
      {"processor\t: 0\ncpu MHz\t\t: 2399.5\n", {{"~MHz", "2400"}}},
      {"processor\t: 0\nBogoMIPS\t: 48.00\n\nprocessor\t: 1\ncpu MHz\t: 1000\n", {}},
      {"cpu MHz\t\t: unknown\n", {{"~MHz", " unknown"}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProcessorSpeedFromCpuinfo(c.text), c.values) << c.text;
  }
  EXPECT_FALSE(ReadProcessorSpeedValues("/nonexistent/cpuinfo").has_value());
}

TEST(ProgramTimerPlatform, CalibratesTheRealCounterAndStartsTheChosenDisplay) {
  ResetLogForTesting();
  test::FakeHost host;
  class Inline final : public timing::MainThreadDispatcher {
   public:
    void Post(Routine r, void* c) override { r(c); }
    void WaitDone() override {}
    void AbandonPending() override {}
  } dispatcher;
  // As the program starts: the first pair is taken early, the timer begins its span there.
  BeginTimeBaseCalibration();
  auto platform =
      MakeProgramTimerPlatform(host, dispatcher, {.name = "", .height = 768, .reported_hz = 60});
  timing::THPVideoTimer timer(*platform);  // a provisional rate; the full calibration comes later
  EXPECT_TRUE(timer.HasTimeStamp());
  EXPECT_TRUE(timer.CalibrationPending());
  EXPECT_GT(timer.TicksPerSecond(), 1e6);
  const double provisional = timer.TicksPerSecond();
  // The report ends the calibration (asleep until a second has passed): the rate moves by no more
  // than the provisional span's reads can be off.
  timer.TimingReport();
  EXPECT_FALSE(timer.CalibrationPending());
  EXPECT_NEAR(timer.TicksPerSecond() / provisional, 1.0, 1e-3);
  EXPECT_LT(timer.CalibrationUncertaintyPpm(), 10.0);
  EXPECT_EQ(timer.ProcessorSpeed(), timer.MeasuredMHz());
  EXPECT_EQ(timer.ProcessorHz(), static_cast<int64_t>(timer.TicksPerSecond()));

  setenv("DUALTASK_DISPLAY", "clock:85:900", 1);
  timer.SetTimePeriod(0);
  EXPECT_EQ(timer.VideoFrequency(), 85u);
  EXPECT_NE(LogText().find("clock model at 85 Hz, 900 lines"), std::string::npos);

  setenv("DUALTASK_DISPLAY", "vga", 1);
  EXPECT_THROW(timer.SetTimePeriod(0), timing::DisplayError);
  EXPECT_EQ(timer.VideoFrequency(), 0u);
  unsetenv("DUALTASK_DISPLAY");
}

}  // namespace
}  // namespace dualtask::display
