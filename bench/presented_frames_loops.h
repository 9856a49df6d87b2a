#pragma once

// The two measurements every presenting back end gets, whatever server it hands its frames to
// (X Present, a Wayland compositor): the cost of drawing and handing over a changed picture, and
// the time from handing one over to its completion. Shared by present_bench.cpp and
// wayland_bench.cpp, so that their figures stand side by side.

#include <benchmark/benchmark.h>
#include <poll.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/frame_presenter.h"
#include "frame_scene.h"
#include "timing/time_stamp_counter.h"

namespace dualtask {
namespace {

// Waits until the frames give a free buffer (completions come at the server's refresh).
uint8_t* FreeBuffer(PresentedFrames& frames, int& stride) {
  for (;;) {
    if (uint8_t* pixels = frames.NextBuffer(stride)) return pixels;
    pollfd fd{frames.fd(), POLLIN, 0};
    poll(&fd, 1, 100);
    frames.TakeCompletions();
    if (!frames.Healthy()) return nullptr;
  }
}

// Drawing and handing over one frame an iteration, as the participant's window does for each
// changed picture. The CPU time is the figure; the real time includes waiting for a free buffer.
void DrawAndPresentEach(benchmark::State& state, PresentedFrames& frames,
                        const std::string& connection) {
  Scene& scene = TheScene();
  int step = 0;
  for (auto _ : state) {
    int stride = 0;
    state.PauseTiming();
    uint8_t* pixels = FreeBuffer(frames, stride);
    state.ResumeTiming();
    if (pixels == nullptr) {
      state.SkipWithError(("the " + connection + " connection broke").c_str());
      return;
    }
    Draw(pixels, stride, scene, step++);
    frames.Present(0);
  }
  state.counters["shared_memory"] = frames.shared_memory() ? 1 : 0;
}

// From handing a frame over for the next refresh to its completion, one frame at a time; the
// median and the longest of the frames shown.
void PresentOneAtATime(benchmark::State& state, PresentedFrames& frames,
                       const std::string& connection) {
  Scene& scene = TheScene();
  std::vector<double> latencies_ms;
  int step = 0;
  for (auto _ : state) {
    int stride = 0;
    uint8_t* pixels = FreeBuffer(frames, stride);
    if (pixels == nullptr) {
      state.SkipWithError(("the " + connection + " connection broke").c_str());
      return;
    }
    Draw(pixels, stride, scene, step++);
    const uint64_t requested = timing::TimeStampCounter::MonotonicNanoseconds();
    const uint32_t serial = frames.Present(0);
    bool done = false;
    while (!done && frames.Healthy()) {
      pollfd fd{frames.fd(), POLLIN, 0};
      poll(&fd, 1, 100);
      for (const auto& completion : frames.TakeCompletions()) {
        if (completion.serial != serial) continue;
        done = true;
        if (completion.mode != PresentMode::kSkip) {
          latencies_ms.push_back(static_cast<double>(completion.ust_ns - requested) / 1e6);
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

}  // namespace
}  // namespace dualtask
