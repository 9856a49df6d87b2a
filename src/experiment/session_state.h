#pragma once

#include <array>
#include <cstdint>

#include "app/host.h"
#include "memsearch/answer_window.h"
#include "recording/event_list.h"
#include "timing/extended.h"

namespace dualtask {

class TDirectSoundBuffer;

// The session-wide variables of the experiment window, in their order of declaration. One instance
// lives as long as the program (tests make their own). Only the main thread touches it, apart from
// the event list's lock.
struct SessionState {
  EventList event_list;  // EventList, EventCount, EventListLock

  int32_t UpdatesPerSecond = 0;
  double Lambda = 0;
  double Gain = 0;
  std::array<int32_t, 4> MemorySet{};
  int32_t TrialsDone = 0;
  int32_t MemoryErrors = 0;
  uint32_t TrackingErrors = 0;
  Extended InterErrorSum = 0;
  Extended InterErrorSquareSum = 0;
  int32_t CorrectRejectionCount = 0;
  int32_t IncorrectCount = 0;
  int32_t HitCount = 0;
  int32_t FalseAlarmCount = 0;
  int32_t MissingCount = 0;
  int32_t UnclassifiedCount = 0;
  uint32_t RefreshRate = 0;
  int32_t CentreX = 0;
  int32_t MaximumDeviation = 0;
  bool StopRequested = false;
  DateTime SessionStartTime = 0;
  double DeviationSum = 0;
  double DeviationAbsSum = 0;
  double DeviationSquareSum = 0;
  uint16_t DeviationSamples = 0;
  int32_t SecondsElapsed = 0;
  int32_t EarliestAnswerCountdown = 0;
  int32_t ProbeDigit = 0;
  int32_t PhaseCountdown = 0;
  bool TrialAnswered = false;
  int32_t TrialClass = 0;
  int32_t TrialPhase = 0;
  int32_t MouseX = 0;
  int32_t MouseCentreX = 0;
  int32_t PreviousInput = 0;
  double StepFactor = 0;
  Extended CursorOffset = 0;
  bool RestartTracking = false;
  TDirectSoundBuffer* ErrorSound = nullptr;
  int32_t UpdatesInSecond = 0;
  Extended LastErrorTime = 0;
  int32_t CurrentScore = 0;
  int32_t NominalScoreSoFar = 0;
  int32_t CursorBottomLine = 0;
  ScreenRect PointerClipRect{};
  Extended LastUpdateTime = 0;
  int32_t UpdateNumber = 0;
  uint32_t JoystickId = 0;
  int32_t VideoEventsSinceUpdate = 0;
  // When the trial's answer window opened: answers are judged by their stamps against it.
  AnswerWindow AnswerTiming;
};

// Answer classes; the labels are written in the result files.
enum AnswerClass : int32_t {
  kMiss2 = 0,
  kHit = 1,
  kCorrectRejection = 2,
  kFalseAlarm = 3,
  kMiss1 = 4
};

// Trial phases of the memory search task.
enum TrialPhaseCode : int32_t {
  kPhasePause = 0,
  kPhaseFeedback = 1,
  kPhaseAnswer = 2,
  kPhaseProbe = 3
};

}  // namespace dualtask
