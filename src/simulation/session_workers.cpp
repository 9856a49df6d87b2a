/*
 * Plays numbered sessions in forked child processes and hands their measures back to the caller.
 * PlayOnWorkers starts a WorkerPool, gives each worker one session number over its own pipe, then
 * polls the reply pipes and refills a worker as its answer arrives, so results come in order of
 * completion. A failure throws out of that loop, and the pool's destructor then ends and collects
 * the children. With a single job nothing is forked and the sessions run in order in the caller.
 */
#include "simulation/session_workers.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace dualtask::simulation {
namespace {

static_assert(std::is_trivially_copyable_v<SessionMeasures>,
              "measures cross between processes as raw bytes");

// What a worker sends back for one session: its index, whether it failed, and the measures or
// the failure's text.
struct Reply {
  int32_t index = 0;
  int32_t failed = 0;
  SessionMeasures measures;
  char error[256] = {};
};

// A pipe may take fewer bytes than offered, so the rest is sent from where the write stopped; an
// interrupted call moved nothing and is simply repeated.
bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// False at the end of the stream or on an error.
bool ReadAll(int fd, void* data, std::size_t size) {
  char* at = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::read(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The worker's loop: session numbers in, replies out, until the parent sends -1 or goes away.
[[noreturn]] void ServeSessions(int orders, int replies,
                                const std::function<SessionMeasures(int)>& play) {
  int32_t index = 0;
  while (ReadAll(orders, &index, sizeof index) && index >= 0) {
    Reply reply;
    reply.index = index;
    try {
      reply.measures = play(index);
    } catch (const std::exception& error) {
      reply.failed = 1;
      // Texts longer than 255 characters are cut, since the reply has a fixed size and the parent
      // reads exactly that many bytes.
      std::snprintf(reply.error, sizeof reply.error, "%s", error.what());
    }
    if (!WriteAll(replies, &reply, sizeof reply)) break;
  }
  // The parent's buffered output belongs to the parent: never flushed twice.
  ::_exit(0);
}

struct Worker {
  pid_t pid = -1;
  int orders = -1;   // parent writes session numbers
  int replies = -1;  // parent reads replies
  int busy_with = -1;
};

class WorkerPool {
 public:
  WorkerPool() {
    // A worker that died shows as a failed write to its pipe, reported, rather than as a signal
    // that would end this process without a word.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &old_pipe_action_);
  }
  ~WorkerPool() {
    // Reached early only on a failure: the workers still playing are not waited for.
    for (Worker& w : workers_) {
      if (w.busy_with >= 0 && w.pid > 0) ::kill(w.pid, SIGTERM);
    }
    // Closing the pipes comes before waiting: an idle worker still blocked in its read sees the
    // end of the stream and exits, whereas waiting first would hang on it.
    for (Worker& w : workers_) {
      if (w.orders >= 0) ::close(w.orders);
      if (w.replies >= 0) ::close(w.replies);
    }
    for (Worker& w : workers_) {
      if (w.pid > 0) {
        int status = 0;
        while (::waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
        }
      }
    }
    ::sigaction(SIGPIPE, &old_pipe_action_, nullptr);
  }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Each child inherits play through the fork, so only indices and replies have to cross the
  // pipes. If a later pipe or fork fails, the workers already in the list are cleaned up by the
  // destructor.
  void Start(int count, const std::function<SessionMeasures(int)>& play) {
    // Whatever this process has buffered must not be copied into the workers.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    for (int i = 0; i < count; ++i) {
      int orders[2];
      int replies[2];
      if (::pipe2(orders, O_CLOEXEC) != 0) Fail("no pipe for a worker: " + Reason());
      if (::pipe2(replies, O_CLOEXEC) != 0) {
        ::close(orders[0]);
        ::close(orders[1]);
        Fail("no pipe for a worker: " + Reason());
      }
      const pid_t pid = ::fork();
      if (pid < 0) {
        for (int fd : {orders[0], orders[1], replies[0], replies[1]}) ::close(fd);
        Fail("no worker process: " + Reason());
      }
      if (pid == 0) {
        ::sigaction(SIGPIPE, &old_pipe_action_, nullptr);
        // The other workers' pipes stay with the parent, so that a worker's end is seen.
        for (Worker& w : workers_) {
          ::close(w.orders);
          ::close(w.replies);
        }
        ::close(orders[1]);
        ::close(replies[0]);
        // Does not return, so a child cannot fall through into the parent's bookkeeping or start
        // workers of its own.
        ServeSessions(orders[0], replies[1], play);
      }
      ::close(orders[0]);
      ::close(replies[1]);
      workers_.push_back({pid, orders[1], replies[0], -1});
    }
  }

  std::vector<Worker>& workers() { return workers_; }

  void Order(Worker& w, int32_t index) {
    if (!WriteAll(w.orders, &index, sizeof index)) {
      Fail("a worker process ended before session " + std::to_string(index + 1));
    }
    w.busy_with = index;
  }

  [[noreturn]] static void Fail(const std::string& why) { throw std::runtime_error(why); }
  static std::string Reason() { return std::strerror(errno); }

 private:
  std::vector<Worker> workers_;
  struct sigaction old_pipe_action_ {};
};

}  // namespace

// Counts the processors this process may run on, falling back to the hardware's count. The SLURM
// variable can only lower a known count: with 16 allowed, "4" gives 4, "32" leaves 16, and "4x" is
// ignored because the whole text must be a number.
int DefaultJobs(const std::function<const char*(const char*)>& environment) {
  int jobs = 0;
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) jobs = CPU_COUNT(&allowed);
  if (jobs <= 0) jobs = static_cast<int>(std::thread::hardware_concurrency());
  if (const char* given = environment("SLURM_CPUS_PER_TASK")) {
    char* end = nullptr;
    const long cpus = std::strtol(given, &end, 10);
    if (end != given && *end == '\0' && cpus > 0 && (jobs <= 0 || cpus < jobs)) {
      jobs = static_cast<int>(cpus);
    }
  }
  return jobs <= 0 ? 1 : jobs;
}

int DefaultJobs() {
  return DefaultJobs([](const char* name) -> const char* { return std::getenv(name); });
}

void PlayOnWorkers(int count, int jobs, const std::function<SessionMeasures(int)>& play,
                   const std::function<void(int, const SessionMeasures&)>& done) {
  if (count <= 0) return;
  // No more workers than sessions, so the first round of orders has an index for each: 3 sessions
  // with 8 jobs start 3 workers.
  jobs = std::clamp(jobs, 1, count);
  if (jobs == 1) {
    for (int i = 0; i < count; ++i) done(i, play(i));
    return;
  }
  WorkerPool pool;
  pool.Start(jobs, play);
  int next = 0;
  int finished = 0;
  for (Worker& w : pool.workers()) pool.Order(w, next++);
  std::vector<pollfd> waiting;
  while (finished < count) {
    waiting.clear();
    // Only busy workers are polled; while sessions remain unfinished at least one is busy, so the
    // endless timeout cannot wait on an empty list.
    for (const Worker& w : pool.workers()) {
      if (w.busy_with >= 0) waiting.push_back({w.replies, POLLIN, 0});
    }
    if (::poll(waiting.data(), waiting.size(), -1) < 0) {
      if (errno == EINTR) continue;
      WorkerPool::Fail("waiting for the workers failed: " + WorkerPool::Reason());
    }
    for (Worker& w : pool.workers()) {
      // Any event counts, hang-up included, so a worker that died is picked up here and then found
      // out by the failed read.
      const auto ready = std::find_if(waiting.begin(), waiting.end(), [&](const pollfd& p) {
        return p.fd == w.replies && p.revents != 0;
      });
      if (w.busy_with < 0 || ready == waiting.end()) continue;
      Reply reply;
      if (!ReadAll(w.replies, &reply, sizeof reply) || reply.index != w.busy_with) {
        WorkerPool::Fail("the worker process playing session " + std::to_string(w.busy_with + 1) +
                         " ended without its result");
      }
      if (reply.failed != 0) {
        WorkerPool::Fail("session " + std::to_string(reply.index + 1) + ": " + reply.error);
      }
      // Marked idle before the callback, so that if done throws, the destructor does not send this
      // worker a signal.
      w.busy_with = -1;
      ++finished;
      done(reply.index, reply.measures);
      if (next < count) pool.Order(w, next++);
    }
  }
  // The result of the write is ignored because closing the pipe in the destructor ends an idle
  // worker just as well.
  for (Worker& w : pool.workers()) {
    const int32_t stop = -1;
    WriteAll(w.orders, &stop, sizeof stop);
  }
}

}  // namespace dualtask::simulation
