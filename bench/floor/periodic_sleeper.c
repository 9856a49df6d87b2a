/* The floor the polling thread is measured against: a plain program that only sleeps on absolute
 * deadlines one frame apart, with the scheduling an ordinary account's timing threads get (nice
 * 0, the shortest time slice, timer slack 1 ns), and counts how late it wakes.
 *
 *   dualtask-periodic-sleeper SECONDS [HZ]
 *
 * Prints one line: wakeups N late_over_5ms N late_over_1ms N worst_ms X */
#define _GNU_SOURCE
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

struct sched_attr_v1 {
  uint32_t size, sched_policy;
  uint64_t sched_flags;
  int32_t sched_nice;
  uint32_t sched_priority;
  uint64_t sched_runtime, sched_deadline, sched_period;
  uint32_t sched_util_min, sched_util_max;
};

static int64_t now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: dualtask-periodic-sleeper SECONDS [HZ]\n");
    return 2;
  }
  const double seconds = atof(argv[1]);
  const double hz = argc > 2 ? atof(argv[2]) : 100.0;
  if (!(seconds > 0) || !(hz > 0)) {
    fprintf(stderr, "dualtask-periodic-sleeper: SECONDS and HZ must be above 0\n");
    return 2;
  }
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  struct sched_attr_v1 attr;
  memset(&attr, 0, sizeof attr);
  attr.size = sizeof attr;
  attr.sched_runtime = 100000; /* 0.1 ms, as the timing threads ask */
  syscall(SYS_sched_setattr, 0, &attr, 0u); /* older kernels refuse; the default slice stays */

  const int64_t period = (int64_t)(1e9 / hz);
  const int64_t end = now_ns() + (int64_t)(seconds * 1e9);
  int64_t due = now_ns() + period;
  long wakeups = 0, over5 = 0, over1 = 0;
  int64_t worst = 0;
  while (due < end) {
    struct timespec t = {due / 1000000000, due % 1000000000};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, NULL) != 0) {
    }
    const int64_t late = now_ns() - due;
    ++wakeups;
    if (late > 5000000) ++over5;
    if (late > 1000000) ++over1;
    if (late > worst) worst = late;
    due += period;
  }
  printf("wakeups %ld late_over_5ms %ld late_over_1ms %ld worst_ms %.2f\n", wakeups, over5, over1,
         worst / 1e6);
  return 0;
}
