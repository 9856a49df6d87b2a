#include "experiment/posted_calls.h"

#include <utility>

namespace dualtask {

void PostedCallQueue::Post(std::function<void()> call) {
  {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  posted_.notify_one();
}

PostToMain PostedCallQueue::Poster() {
  return [this](std::function<void()> call) { Post(std::move(call)); };
}

std::size_t PostedCallQueue::RunPending() {
  std::deque<std::function<void()>> calls;
  {
    std::lock_guard lock(mutex_);
    calls.swap(calls_);
  }
  // Run outside the lock: a call may post again, and posters on other threads must not wait.
  for (auto& call : calls) call();
  return calls.size();
}

bool PostedCallQueue::RunNextWithin(std::chrono::milliseconds timeout) {
  std::function<void()> call;
  {
    std::unique_lock lock(mutex_);
    if (!posted_.wait_for(lock, timeout, [this] { return !calls_.empty(); })) return false;
    call = std::move(calls_.front());
    calls_.pop_front();
  }
  call();
  return true;
}

}  // namespace dualtask
