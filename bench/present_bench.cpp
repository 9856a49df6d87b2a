// The X Present back end's cost per frame: drawing the participant's picture at 1280 x 1024 into an
// off-screen image, and handing it to the X server, beside the floor of touching every pixel of
// such a frame once; and how long a presented frame takes from the request to its completion.
// The X parts need an X server (DISPLAY; under Xvfb the vblank is the server's own timer).

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "frame_scene.h"
#include "platform/display/present_frames.h"
#include "presented_frames_loops.h"

namespace dualtask {
namespace {

// The floor: every pixel of a frame written once.
void BM_PresentFloorTouchFrame(benchmark::State& state) {
  std::vector<uint32_t> frame(static_cast<std::size_t>(kWidth) * kHeight);
  uint32_t value = 0;
  for (auto _ : state) {
    std::fill(frame.begin(), frame.end(), value++);
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PresentFloorTouchFrame)->Unit(benchmark::kMicrosecond);

void BM_PresentDrawFrame(benchmark::State& state) {
  Scene& scene = TheScene();
  std::vector<uint32_t> frame(static_cast<std::size_t>(kWidth) * kHeight);
  int step = 0;
  for (auto _ : state) {
    Draw(reinterpret_cast<uint8_t*>(frame.data()), kWidth * 4, scene, step++);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PresentDrawFrame)->Unit(benchmark::kMicrosecond);

// A mapped 1280 x 1024 window of the bench's own on the X display.
struct BenchWindow {
  xcb_connection_t* c = nullptr;
  uint32_t window = 0;
  std::string why;

  BenchWindow() {
    if (std::getenv("DISPLAY") == nullptr) {
      why = "no X display (DISPLAY is not set)";
      return;
    }
    c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
      why = "the X display cannot be opened";
      return;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    window = xcb_generate_id(c);
    const uint32_t black = screen->black_pixel;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, kWidth, kHeight, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL,
                      &black);
    xcb_map_window(c, window);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  }
  ~BenchWindow() {
    if (c != nullptr) xcb_disconnect(c);
  }
};

// An X Present frames of the bench's own window; nullptr after skipping the benchmark with why.
std::unique_ptr<PresentedFrames> OpenBenchFrames(benchmark::State& state, BenchWindow& window) {
  std::string why = window.why;
  std::unique_ptr<PresentedFrames> frames;
  if (why.empty()) frames = display::OpenPresentedFrames(window.window, kWidth, kHeight, why);
  if (!frames) state.SkipWithError(("X Present: " + why).c_str());
  return frames;
}

void BM_PresentDrawAndPresentFrame(benchmark::State& state) {
  BenchWindow window;
  if (auto frames = OpenBenchFrames(state, window)) DrawAndPresentEach(state, *frames, "X");
}
BENCHMARK(BM_PresentDrawAndPresentFrame)->Unit(benchmark::kMicrosecond)->Iterations(120);

// From the request to the completion of a frame presented at the next vblank.
void BM_PresentRequestToCompletion(benchmark::State& state) {
  BenchWindow window;
  if (auto frames = OpenBenchFrames(state, window)) PresentOneAtATime(state, *frames, "X");
}
BENCHMARK(BM_PresentRequestToCompletion)->Unit(benchmark::kMillisecond)->Iterations(60);

}  // namespace
}  // namespace dualtask
