#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include "core/response_devices.h"

namespace dualtask {

// A queue of calls posted from any thread and run by the one thread that drains it: the main
// thread of the device check tool, and the "main thread" of device tests.
class PostedCallQueue {
 public:
  void Post(std::function<void()> call);
  // A PostToMain that posts into this queue; the queue must outlive every poster.
  PostToMain Poster();

  // Runs the calls queued at this moment (not those they post); returns how many ran.
  std::size_t RunPending();
  // Waits up to `timeout` for a call, runs it and returns true; false when none came.
  bool RunNextWithin(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> calls_;
};

}  // namespace dualtask
