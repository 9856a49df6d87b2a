#include "platform/joystick/sdl_joystick_capture.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/joystick_buttons.h"
#include "core/log.h"
#include "experiment/posted_calls.h"

namespace dualtask::joystick {
namespace {

using namespace std::chrono_literals;

// Real SDL with a virtual joystick. SDL applies a virtual button only at its next update, so
// each step sets the buttons and then runs one polling period.
class SdlJoystickTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Joysticks need no display; keep SDL away from any input devices of the test machine.
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
  }

  void SetUp() override {
    ResetLogForTesting();
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
  }

  void TearDown() override {
    capture_.Release(0);
    if (handle_ != nullptr) SDL_JoystickClose(handle_);
    if (index_ >= 0) SDL_JoystickDetachVirtual(index_);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  }

  void Attach() {
    index_ = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 0, 4, 0);
    ASSERT_GE(index_, 0) << SDL_GetError();
    handle_ = SDL_JoystickOpen(index_);
    ASSERT_NE(handle_, nullptr) << SDL_GetError();
  }

  void Detach() {
    SDL_JoystickClose(handle_);
    handle_ = nullptr;
    SDL_JoystickDetachVirtual(index_);
    index_ = -1;
  }

  bool Capture() {
    return capture_.Capture(index_ >= 0 ? index_ : 0, 100, true,
                            [this](uint32_t wparam, ResponseStamp stamp) {
                              messages_.push_back(wparam);
                              stamps_.push_back(stamp);
                            });
  }

  // Sets the given buttons (zero-based) and lets one polling period pass.
  void Step(const std::vector<int>& buttons, Uint8 state) {
    for (int button : buttons) SDL_JoystickSetVirtualButton(handle_, button, state);
    capture_.PollOnce();
    main_.RunPending();
  }

  PostedCallQueue main_;
  SdlJoystickCapture capture_{main_.Poster(), {.poll_thread = false}};
  int index_ = -1;
  SDL_Joystick* handle_ = nullptr;
  std::vector<uint32_t> messages_;
  std::vector<ResponseStamp> stamps_;
};

TEST_F(SdlJoystickTest, EachReleaseBecomesOneStampedMessage) {
  struct Buttons {
    // A vector, not an initializer_list: the list's array would die with the braces that made it.
    std::vector<int> buttons;
    Uint8 state;
  };
  struct Case {
    const char* what;
    std::vector<Buttons> steps;
    std::vector<uint32_t> messages;
    char first_response;
  };
  const std::vector<Case> cases = {
      {"button 1 released", {{{0}, SDL_PRESSED}, {{0}, SDL_RELEASED}}, {0x0100}, '<'},
      {"button 2 released", {{{1}, SDL_PRESSED}, {{1}, SDL_RELEASED}}, {0x0200}, '>'},
      {"both released in one look",
       {{{0, 1}, SDL_PRESSED}, {{0, 1}, SDL_RELEASED}},
       {0x0100, 0x0200},
       '<'},
      {"released in two periods",
       {{{0, 1}, SDL_PRESSED}, {{1}, SDL_RELEASED}, {{0}, SDL_RELEASED}},
       {0x0200, 0x0100},
       '>'},
      {"a press alone", {{{0}, SDL_PRESSED}, {{}, SDL_PRESSED}}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Attach();
    ASSERT_TRUE(Capture());
    const int64_t before = MonotonicNowNs();
    for (const auto& step : c.steps) Step(step.buttons, step.state);
    const int64_t after = MonotonicNowNs();
    EXPECT_EQ(messages_, c.messages);
    for (const ResponseStamp& stamp : stamps_) {
      // SDL's millisecond stamps, put on the monotonic clock: within the steps, give or take the
      // millisecond they were cut to.
      EXPECT_TRUE(stamp.stamped);
      EXPECT_GE(stamp.monotonic_ns, before - 1'000'000);
      EXPECT_LE(stamp.monotonic_ns, after);
    }
    EXPECT_EQ(messages_.empty() ? 0 : JoystickButtonResponse(messages_.front()), c.first_response);
    EXPECT_EQ(LogLineCount(), 0u) << LogText();
    capture_.Release(0);
    Detach();
    messages_.clear();
    stamps_.clear();
  }
}

TEST_F(SdlJoystickTest, WithoutAJoystickNothingArrivesAndTheLogSaysSoOnce) {
  EXPECT_FALSE(Capture());
  for (int i = 0; i < 3; ++i) {
    capture_.PollOnce();
    main_.RunPending();
  }
  EXPECT_TRUE(messages_.empty());
  ASSERT_EQ(LogLineCount(), 1u);
  EXPECT_NE(LogText().find("No joystick"), std::string::npos);
}

TEST_F(SdlJoystickTest, UnpluggedDuringARunIsLoggedOnceAndAReturningJoystickAnswersAgain) {
  Attach();
  ASSERT_TRUE(Capture());
  Step({0}, SDL_PRESSED);
  Detach();
  for (int i = 0; i < 3; ++i) {
    capture_.PollOnce();
    main_.RunPending();
  }
  EXPECT_TRUE(messages_.empty());
  ASSERT_EQ(LogLineCount(), 1u);
  EXPECT_NE(LogText().find("disconnected"), std::string::npos);

  Attach();
  Step({1}, SDL_PRESSED);
  Step({1}, SDL_RELEASED);
  EXPECT_EQ(messages_, std::vector<uint32_t>{0x0200});
  EXPECT_EQ(LogLineCount(), 2u);
  EXPECT_NE(LogText().find("connected"), std::string::npos);
}

TEST_F(SdlJoystickTest, AfterReleaseNothingArrivesEvenIfPostedBefore) {
  Attach();
  ASSERT_TRUE(Capture());
  SDL_JoystickSetVirtualButton(handle_, 0, SDL_PRESSED);
  capture_.PollOnce();
  SDL_JoystickSetVirtualButton(handle_, 0, SDL_RELEASED);
  capture_.PollOnce();  // posts the message, not yet run
  capture_.Release(0);
  main_.RunPending();
  EXPECT_TRUE(messages_.empty());
}

TEST(SdlJoystickThread, PollsOnItsOwnAndStopsOnRelease) {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
  const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 0, 2, 0);
  ASSERT_GE(index, 0);
  SDL_Joystick* handle = SDL_JoystickOpen(index);

  PostedCallQueue main;
  std::vector<uint32_t> messages;
  {
    SdlJoystickCapture capture(main.Poster());
    ASSERT_TRUE(
        capture.Capture(index, 5, true, [&](uint32_t w, ResponseStamp) { messages.push_back(w); }));
    // The press must be seen by one period before the release is set.
    auto wait_polls = [&](uint64_t n) {
      const uint64_t target = capture.PollsDone() + n;
      const auto deadline = std::chrono::steady_clock::now() + 10s;
      while (capture.PollsDone() < target && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
      }
    };
    SDL_JoystickSetVirtualButton(handle, 0, SDL_PRESSED);
    wait_polls(2);
    SDL_JoystickSetVirtualButton(handle, 0, SDL_RELEASED);
    EXPECT_TRUE(main.RunNextWithin(10s));
    EXPECT_EQ(messages, std::vector<uint32_t>{0x0100});

    // Joins the thread; a hang here is the failure.
    capture.Release(0);
  }
  SDL_JoystickClose(handle);
  SDL_JoystickDetachVirtual(index);
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

}  // namespace
}  // namespace dualtask::joystick
