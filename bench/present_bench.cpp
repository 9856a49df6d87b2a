// The X Present back end's cost per frame: drawing the participant's picture at 1280 x 1024 into an
// off-screen image, and handing it to the X server, beside the floor of touching every pixel of
// such a frame once; and how long a presented frame takes from the request to its completion.
// The X parts need an X server (DISPLAY; under Xvfb the vblank is the server's own timer).

#include <benchmark/benchmark.h>
#include <poll.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frame_scene.h"
#include "platform/display/present_frames.h"
#include "timing/time_stamp_counter.h"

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

// Waits until the frames give a free buffer (completions come at the server's vblank).
uint8_t* FreeBuffer(PresentedFrames& frames, int& stride) {
  for (;;) {
    if (uint8_t* pixels = frames.NextBuffer(stride)) return pixels;
    pollfd fd{frames.fd(), POLLIN, 0};
    poll(&fd, 1, 100);
    frames.TakeCompletions();
    if (!frames.Healthy()) return nullptr;
  }
}

// Drawing and handing over one frame, as the participant's window does for each changed picture.
// The CPU time is the figure; the real time includes waiting for a free buffer at the vblank.
void BM_PresentDrawAndPresentFrame(benchmark::State& state) {
  BenchWindow window;
  std::string why = window.why;
  std::unique_ptr<PresentedFrames> frames;
  if (why.empty()) frames = display::OpenPresentedFrames(window.window, kWidth, kHeight, why);
  if (!frames) {
    state.SkipWithError(("X Present: " + why).c_str());
    return;
  }
  Scene& scene = TheScene();
  int step = 0;
  for (auto _ : state) {
    int stride = 0;
    state.PauseTiming();
    uint8_t* pixels = FreeBuffer(*frames, stride);
    state.ResumeTiming();
    if (pixels == nullptr) {
      state.SkipWithError("the X connection broke");
      return;
    }
    Draw(pixels, stride, scene, step++);
    frames->Present(0);
  }
  state.counters["shared_memory"] = frames->shared_memory() ? 1 : 0;
}
BENCHMARK(BM_PresentDrawAndPresentFrame)->Unit(benchmark::kMicrosecond)->Iterations(120);

// From the request to the completion of a frame presented at the next vblank, one at a time.
void BM_PresentRequestToCompletion(benchmark::State& state) {
  BenchWindow window;
  std::string why = window.why;
  std::unique_ptr<PresentedFrames> frames;
  if (why.empty()) frames = display::OpenPresentedFrames(window.window, kWidth, kHeight, why);
  if (!frames) {
    state.SkipWithError(("X Present: " + why).c_str());
    return;
  }
  Scene& scene = TheScene();
  std::vector<double> latencies_ms;
  int step = 0;
  for (auto _ : state) {
    int stride = 0;
    uint8_t* pixels = FreeBuffer(*frames, stride);
    if (pixels == nullptr) {
      state.SkipWithError("the X connection broke");
      return;
    }
    Draw(pixels, stride, scene, step++);
    const uint64_t requested = timing::TimeStampCounter::MonotonicNanoseconds();
    const uint32_t serial = frames->Present(0);
    bool done = false;
    while (!done && frames->Healthy()) {
      pollfd fd{frames->fd(), POLLIN, 0};
      poll(&fd, 1, 100);
      for (const auto& completion : frames->TakeCompletions()) {
        if (completion.serial != serial) continue;
        done = true;
        latencies_ms.push_back(static_cast<double>(completion.ust_ns - requested) / 1e6);
      }
    }
  }
  std::sort(latencies_ms.begin(), latencies_ms.end());
  if (!latencies_ms.empty()) {
    state.counters["median_ms"] = latencies_ms[latencies_ms.size() / 2];
    state.counters["max_ms"] = latencies_ms.back();
  }
}
BENCHMARK(BM_PresentRequestToCompletion)->Unit(benchmark::kMillisecond)->Iterations(60);

}  // namespace
}  // namespace dualtask
