#pragma once

#include <cstdint>
#include <functional>

#include "core/extended.h"
#include "core/host.h"
#include "experiment/event_recorder.h"
#include "experiment/task_random.h"
#include "experiment/task_view.h"
#include "recording/onset_observer.h"
#include "recording/run_counters.h"

namespace dualtask {

namespace sound {
class TDirectSoundBuffer;
}

// How the cursor moves in a run: read from the store at each run's start.
struct TrackingPace {
  double lambda = 0;
  double gain = 0;
  double step_factor = 0;  // TrackingStepFactor of lambda and the updates per second
  int32_t updates_per_second = 0;
};

// The cursor and the pointer that steers it, in the window's client pixels.
struct TrackingCursor {
  Extended offset = 0;  // from the centre line
  // The next update puts the cursor back beside the centre (a run's start, after an error).
  bool restart = false;
  int32_t centre_x = 0;
  int32_t maximum_deviation = 0;  // a boundary's distance from the centre
  int32_t pointer_x = 0;
  int32_t pointer_centre_x = 0;
  int32_t previous_input = 0;
  // The screen line the pointer is held on: the cursor's lowest line.
  int32_t bottom_line = 0;
  ScreenRect pointer_clip{};
};

// The run's boundary errors and the intervals between them.
struct TrackingErrors {
  uint32_t count = 0;
  Extended inter_error_sum = 0;
  Extended inter_error_square_sum = 0;
  Extended last_error_time = 0;
};

// The updates of a run: counted per second and checked against the refreshes between them.
struct UpdateCount {
  int32_t seconds_elapsed = 0;
  int32_t in_second = 0;
  int32_t number = 0;
  int32_t refreshes_since_update = 0;
  Extended last_time = 0;
};

// The tracking task: a cursor pushed away from the centre line, steered by the pointer at every
// update; a boundary reached is an error with a sound, and the cursor starts again. It moves the
// cursor in the task's picture, records the errors, movements and each second's summary, and
// notes the errors' onsets.
class Tracking {
 public:
  struct Links {
    Host* host = nullptr;
    TaskView* view = nullptr;
    TaskRandom* random = nullptr;
    EventRecorder* recorder = nullptr;
    OnsetObserver* onsets = nullptr;  // none: nobody
    const bool* exercise = nullptr;   // the run is the exercise (the onsets say so)
    // The memory search's counts, which every tracking event carries.
    const AnswerCounts* answers = nullptr;
    // The run's clock for what is recorded.
    std::function<double()> elapsed;
  };
  explicit Tracking(Links links);

  // A run begins: no error, no update, the cursor to restart; `remember_movements` records every
  // step.
  void StartRun(const TrackingPace& run_pace, bool remember_movements);
  // The pointer is held on `bottom_line` across the window (`left`, `width` on the screen) and put
  // on the cursor's middle.
  void ConfinePointer(int32_t left, int32_t width, int32_t bottom_line);
  // The pointer moved to client x `x`; the next step reads it.
  void PointerMovedTo(int32_t x) { cursor.pointer_x = x; }
  // One update at `t` on the run clock (counted in updates.number by the caller, whose timer
  // delivers it): a restart or a step. True when it completed a second, whose summary it
  // recorded.
  bool Update(Extended t);
  // The cursor's step at `t` from the pointer's movement since the last one.
  void StepCursor(Extended t);
  // The refresh count between two updates is checked at the update; `periods_left` is the
  // timer's.
  void CheckRefreshCount(int32_t periods_left);
  // The error's sound: the error sound, else a tone, else the host's bell.
  void PlayErrorFeedback();

  TrackingPace pace;
  TrackingCursor cursor;
  TrackingErrors errors;
  UpdateCount updates;
  // The sound of an error and its stand-in tone, owned by the sound device; none: not loaded.
  sound::TDirectSoundBuffer* error_sound = nullptr;
  sound::TDirectSoundBuffer* error_tone = nullptr;

 private:
  void RecordTrackingEvent(char kind, Extended seconds);

  Links links_;
  bool remember_movements_ = false;
};

}  // namespace dualtask
