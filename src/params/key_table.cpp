/*
 * Defines every typed parameter key once, with its section, name and default, and gathers pointers
 * to them in one ordered table. Code that knows its key uses the typed object directly, while code
 * that starts from text goes through FindKey, which returns an entry of that table. SectionOf,
 * NameOf and TypeOf then take the entry apart whatever its key type. Everything here is constant
 * and lives as long as the program, so the returned spans and pointers stay valid and nothing
 * needs freeing.
 */
#include <array>

#include "params/parameter_store.h"

namespace dualtask::params {

namespace keys {
// The extern declarations in the header give these const objects external linkage; without them
// each would be private to this file. A new key needs a declaration there, a definition here, an
// entry in kKeyTable and a larger array size. An entry too many does not compile, but a size too
// large leaves null pointers at the end that SectionOf would dereference.
const BooleanKey kRunningDualTask{"RUNNING", "DUAL_TASK", false};
const BooleanKey kRunningStroopTask{"RUNNING", "STROOP_TASK", false};
const WordKey kStroopTaskWaitForAnswerInterval{"STROOP_TASK", "WAIT_FOR_ANSWER_INTERVAL", 1000};
// value_ranges.cpp finds the range of this key by its section and name text, so renaming it here
// alone makes RangeOf throw a logic_error.
const FloatKey kDualTaskLambda{"DUAL_TASK", "LAMBDA", 2.5};
const FloatKey kDualTaskGain{"DUAL_TASK", "GAIN", 1.0};
// ReadInRange returns the default without a range check when no value is stored, so the default
// itself has to lie within 20 to 1000, as 580 does.
const WordKey kDualTaskDistance{"DUAL_TASK", "DISTANCE", 580};
const BooleanKey kDualTaskRememberMovements{"DUAL_TASK", "REMEMBER_MOVEMENTS", true};
const TextKey kDualTaskSerialPortId{"DUAL_TASK", "SERIAL_PORT_ID", ""};
const WordKey kDurationDualTask{"DURATION", "DUAL_TASK", 600};
const WordKey kDurationStroopTask{"DURATION", "STROOP_TASK", 600};
const WordKey kDurationExerciseTask{"DURATION", "EXERCISE_TASK", 30};
const WordKey kDurationBetweenTaskInterval{"DURATION", "BETWEEN_TASK_INTERVAL", 300};
const WordKey kDurationBeforeTaskInterval{"DURATION", "BEFORE_TASK_INTERVAL", 300};
const WordKey kDurationAfterTaskInterval{"DURATION", "AFTER_TASK_INTERVAL", 300};
const BooleanKey kSessionTraining{"SESSION", "TRAINING", false};
const TextKey kSessionUserId{"SESSION", "USER_ID", ""};
const TextKey kSessionSessionId{"SESSION", "SESSION_ID", ""};
const BooleanKey kWindowShowMaximized{"WINDOW", "SHOW_MAXIMIZED", true};
const BooleanKey kWindowShowWindowless{"WINDOW", "SHOW_WINDOWLESS", true};
const IntegerKey kWindowLeft{"WINDOW", "LEFT", 0};
const IntegerKey kWindowTop{"WINDOW", "TOP", 0};
const WordKey kWindowHeight{"WINDOW", "HEIGHT", 480};
const WordKey kWindowWidth{"WINDOW", "WIDTH", 640};
const BooleanKey kStartWithDualTask{"START", "WITH_DUAL_TASK", true};
const BooleanKey kStartWithScoresInTheDualTask{"START", "WITH_SCORES_IN_THE_DUAL_TASK", true};
const BooleanKey kStartWithScoresInTheStroopTask{"START", "WITH_SCORES_IN_THE_STROOP_TASK", true};
const IntegerKey kResultsInitialProfit{"RESULTS", "INITIAL_PROFIT", 3500};
const WordKey kResultsProfitPerPoint{"RESULTS", "PROFIT_PER_POINT", 20};
const IntegerKey kResultsUpperBoundProfitOnTask{"RESULTS", "UPPER_BOUND_PROFIT_ON_TASK", 500};
// Needs a signed key: a word key holds a uint16_t, which cannot represent -500.
const IntegerKey kResultsLowerBoundProfitOnTask{"RESULTS", "LOWER_BOUND_PROFIT_ON_TASK", -500};
const IntegerKey kResultsScoreOnTask{"RESULTS", "SCORE_ON_TASK", 0};
const IntegerKey kResultsPointsOnTask{"RESULTS", "POINTS_ON_TASK", 0};
const IntegerKey kResultsProfitOnTask{"RESULTS", "PROFIT_ON_TASK", 0};
const IntegerKey kResultsDualTaskNominalScore{"RESULTS", "DUAL_TASK_NOMINAL_SCORE", 0};
const IntegerKey kResultsStroopTaskNominalScore{"RESULTS", "STROOP_TASK_NOMINAL_SCORE", 0};
const IntegerKey kResultsDualTaskScore{"RESULTS", "DUAL_TASK_SCORE", 0};
const IntegerKey kResultsStroopTaskScore{"RESULTS", "STROOP_TASK_SCORE", 0};
const IntegerKey kResultsProfitOnTasks{"RESULTS", "PROFIT_ON_TASKS", 0};
const TextKey kTriggerOutput{"TRIGGER", "OUTPUT", "none"};
const TextKey kTriggerPort{"TRIGGER", "PORT", ""};
// An integer key because 115200 is above 65535, the largest value of a word key.
const IntegerKey kTriggerBaud{"TRIGGER", "BAUD", 115200};
const IntegerKey kTriggerPulseMs{"TRIGGER", "PULSE_MS", 10};
const BooleanKey kTriggerProbeCodeIsDigit{"TRIGGER", "PROBE_CODE_IS_DIGIT", false};
const IntegerKey kTriggerExerciseStart{"TRIGGER", "EXERCISE_START", 11};
const IntegerKey kTriggerExerciseEnd{"TRIGGER", "EXERCISE_END", 12};
const IntegerKey kTriggerRunStart{"TRIGGER", "RUN_START", 21};
const IntegerKey kTriggerRunEnd{"TRIGGER", "RUN_END", 22};
const IntegerKey kTriggerProbeInSet{"TRIGGER", "PROBE_IN_SET", 31};
const IntegerKey kTriggerProbeOutOfSet{"TRIGGER", "PROBE_OUT_OF_SET", 32};
const IntegerKey kTriggerAnswerYes{"TRIGGER", "ANSWER_YES", 41};
const IntegerKey kTriggerAnswerNo{"TRIGGER", "ANSWER_NO", 42};
const IntegerKey kTriggerAnswerNotCounted{"TRIGGER", "ANSWER_NOT_COUNTED", 43};
const IntegerKey kTriggerBoundaryError{"TRIGGER", "BOUNDARY_ERROR", 51};
const IntegerKey kTriggerFeedbackStart{"TRIGGER", "FEEDBACK_START", 61};
const IntegerKey kTriggerFeedbackEnd{"TRIGGER", "FEEDBACK_END", 62};
}  // namespace keys

namespace {

using namespace keys;

// The order here is the order in which a missing section's defaults are written.
const std::array<AnyKey, 55> kKeyTable = {
    &kRunningDualTask,
    &kRunningStroopTask,
    &kStroopTaskWaitForAnswerInterval,
    &kDualTaskLambda,
    &kDualTaskGain,
    &kDualTaskDistance,
    &kDualTaskRememberMovements,
    &kDualTaskSerialPortId,
    &kDurationDualTask,
    &kDurationStroopTask,
    &kDurationExerciseTask,
    &kDurationBetweenTaskInterval,
    &kDurationBeforeTaskInterval,
    &kDurationAfterTaskInterval,
    &kSessionTraining,
    &kSessionUserId,
    &kSessionSessionId,
    &kWindowShowMaximized,
    &kWindowShowWindowless,
    &kWindowLeft,
    &kWindowTop,
    &kWindowHeight,
    &kWindowWidth,
    &kStartWithDualTask,
    &kStartWithScoresInTheDualTask,
    &kStartWithScoresInTheStroopTask,
    &kResultsInitialProfit,
    &kResultsProfitPerPoint,
    &kResultsUpperBoundProfitOnTask,
    &kResultsLowerBoundProfitOnTask,
    &kResultsScoreOnTask,
    &kResultsPointsOnTask,
    &kResultsProfitOnTask,
    &kResultsDualTaskNominalScore,
    &kResultsStroopTaskNominalScore,
    &kResultsDualTaskScore,
    &kResultsStroopTaskScore,
    &kResultsProfitOnTasks,
    &kTriggerOutput,
    &kTriggerPort,
    &kTriggerBaud,
    &kTriggerPulseMs,
    &kTriggerProbeCodeIsDigit,
    &kTriggerExerciseStart,
    &kTriggerExerciseEnd,
    &kTriggerRunStart,
    &kTriggerRunEnd,
    &kTriggerProbeInSet,
    &kTriggerProbeOutOfSet,
    &kTriggerAnswerYes,
    &kTriggerAnswerNo,
    &kTriggerAnswerNotCounted,
    &kTriggerBoundaryError,
    &kTriggerFeedbackStart,
    &kTriggerFeedbackEnd,
};

// Same order as the sections first appear in kKeyTable. The two lists are kept in step by hand: a
// section used only by a key above would be missing from Sections().
const std::array<const char*, 9> kSections = {"RUNNING",  "STROOP_TASK", "DUAL_TASK",
                                              "DURATION", "SESSION",     "WINDOW",
                                              "START",    "RESULTS",     "TRIGGER"};

}  // namespace

std::span<const AnyKey> KeyTable() {
  return kKeyTable;
}
std::span<const char* const> Sections() {
  return kSections;
}

// Scans the table in order and needs both names to match, since a key name alone is ambiguous:
// "duration" with "dual_task" passes over kRunningDualTask, whose section differs, and stops at
// kDurationDualTask. The result points to the table's variant, not to the typed key inside it.
const AnyKey* FindKey(std::string_view section, std::string_view key) {
  for (const AnyKey& k : kKeyTable) {
    if (SameName(SectionOf(k), section) && SameName(NameOf(k), key)) return &k;
  }
  return nullptr;
}

// The generic lambda is instantiated for each pointer type in AnyKey, so every key struct has to
// keep a member called section; NameOf relies on name in the same way.
const char* SectionOf(const AnyKey& key) {
  return std::visit([](const auto* k) { return k->section; }, key);
}

const char* NameOf(const AnyKey& key) {
  return std::visit([](const auto* k) { return k->name; }, key);
}

// One overload per key type, with no catch-all: adding a type to AnyKey without an overload here
// stops the build instead of reporting a wrong type.
ValueType TypeOf(const AnyKey& key) {
  struct {
    ValueType operator()(const FloatKey*) const { return ValueType::Float; }
    ValueType operator()(const IntegerKey*) const { return ValueType::Integer; }
    ValueType operator()(const WordKey*) const { return ValueType::Word; }
    ValueType operator()(const BooleanKey*) const { return ValueType::Boolean; }
    ValueType operator()(const TextKey*) const { return ValueType::Text; }
  } type_of;
  return std::visit(type_of, key);
}

}  // namespace dualtask::params
