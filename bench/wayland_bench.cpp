// The Wayland back end's cost per frame beside the X Present one (present_bench.cpp): drawing the
// participant's picture at 1280 x 1024 into a shared-memory buffer of its own surface and
// committing it with a presentation-feedback request, and how long a frame takes from the commit
// to its `presented` time. Needs a compositor (WAYLAND_DISPLAY; weston
// --backend=headless-backend.so
// --width=1280 --height=1024 gives the size).

#include <benchmark/benchmark.h>
#include <poll.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/frame_presenter.h"
#include "frame_scene.h"
#include "platform/display/present_channel.h"
#include "platform/display/wayland_display.h"
#include "timing/time_stamp_counter.h"

namespace dualtask {
namespace {

struct WaylandRig {
  display::PresentChannel channel;
  std::unique_ptr<timing::DisplayBackEnd> back_end;
  std::unique_ptr<PresentedFrames> frames;
  std::string why;

  WaylandRig() {
    try {
      back_end = display::MakeWaylandDisplay(
          {.name = "", .width = kWidth, .height = kHeight, .window_system = "wayland"}, &channel);
    } catch (const std::exception& error) {
      why = error.what();
      return;
    }
    frames = display::OpenWaylandFrames(why);
  }
};

uint8_t* FreeWaylandBuffer(PresentedFrames& frames, int& stride) {
  for (;;) {
    if (uint8_t* pixels = frames.NextBuffer(stride)) return pixels;
    pollfd fd{frames.fd(), POLLIN, 0};
    poll(&fd, 1, 100);
    frames.TakeCompletions();
    if (!frames.Healthy()) return nullptr;
  }
}

// Drawing and committing one frame, as the participant's surface gets each changed picture. The
// CPU time is the figure; the real time includes waiting for a buffer the compositor released.
void BM_WaylandDrawAndCommitFrame(benchmark::State& state) {
  WaylandRig rig;
  if (!rig.frames) {
    state.SkipWithError(("Wayland: " + rig.why).c_str());
    return;
  }
  Scene& scene = TheScene();
  int step = 0;
  for (auto _ : state) {
    int stride = 0;
    state.PauseTiming();
    uint8_t* pixels = FreeWaylandBuffer(*rig.frames, stride);
    state.ResumeTiming();
    if (pixels == nullptr) {
      state.SkipWithError("the Wayland connection broke");
      return;
    }
    Draw(pixels, stride, scene, step++);
    rig.frames->Present(0);
  }
}
BENCHMARK(BM_WaylandDrawAndCommitFrame)->Unit(benchmark::kMicrosecond)->Iterations(120);

// From the commit to the frame's presented time, one frame at a time.
void BM_WaylandCommitToPresented(benchmark::State& state) {
  WaylandRig rig;
  if (!rig.frames) {
    state.SkipWithError(("Wayland: " + rig.why).c_str());
    return;
  }
  Scene& scene = TheScene();
  std::vector<double> latencies_ms;
  int step = 0;
  for (auto _ : state) {
    int stride = 0;
    uint8_t* pixels = FreeWaylandBuffer(*rig.frames, stride);
    if (pixels == nullptr) {
      state.SkipWithError("the Wayland connection broke");
      return;
    }
    Draw(pixels, stride, scene, step++);
    const uint64_t committed = timing::TimeStampCounter::MonotonicNanoseconds();
    const uint32_t serial = rig.frames->Present(0);
    bool done = false;
    while (!done && rig.frames->Healthy()) {
      pollfd fd{rig.frames->fd(), POLLIN, 0};
      poll(&fd, 1, 100);
      for (const auto& completion : rig.frames->TakeCompletions()) {
        if (completion.serial != serial) continue;
        done = true;
        if (completion.mode != PresentMode::kSkip) {
          latencies_ms.push_back(static_cast<double>(completion.ust_ns - committed) / 1e6);
        }
      }
    }
  }
  std::sort(latencies_ms.begin(), latencies_ms.end());
  if (!latencies_ms.empty()) {
    state.counters["median_ms"] = latencies_ms[latencies_ms.size() / 2];
    state.counters["max_ms"] = latencies_ms.back();
  }
}
BENCHMARK(BM_WaylandCommitToPresented)->Unit(benchmark::kMillisecond)->Iterations(60);

}  // namespace
}  // namespace dualtask
