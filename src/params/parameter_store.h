#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include "params/store_backend.h"

namespace dualtask::params {

// StoreError (store_backend.h) is the error of every operation below.

enum class ValueType { Float, Integer, Word, Boolean, Text };

// A key is always named with its section (DUAL_TASK is both a section and a key). The typed key
// objects are the one table of keys: reads, writes and the defaults of missing sections all go
// through them.
struct FloatKey {
  const char* section;
  const char* name;
  double default_value;
};
struct IntegerKey {
  const char* section;
  const char* name;
  int32_t default_value;
};
struct WordKey {
  const char* section;
  const char* name;
  uint16_t default_value;
};
struct BooleanKey {
  const char* section;
  const char* name;
  bool default_value;
};
struct TextKey {
  const char* section;
  const char* name;
  const char* default_value;
};

namespace keys {
extern const BooleanKey kRunningDualTask;
extern const BooleanKey kRunningStroopTask;
extern const WordKey kStroopTaskWaitForAnswerInterval;
extern const FloatKey kDualTaskLambda;
extern const FloatKey kDualTaskGain;
extern const WordKey kDualTaskDistance;
extern const BooleanKey kDualTaskRememberMovements;
extern const TextKey kDualTaskSerialPortId;
extern const WordKey kDurationDualTask;
extern const WordKey kDurationStroopTask;
extern const WordKey kDurationExerciseTask;
extern const WordKey kDurationBetweenTaskInterval;
extern const WordKey kDurationBeforeTaskInterval;
extern const WordKey kDurationAfterTaskInterval;
extern const BooleanKey kSessionTraining;
extern const TextKey kSessionUserId;
extern const TextKey kSessionSessionId;
extern const BooleanKey kWindowShowMaximized;
extern const BooleanKey kWindowShowWindowless;
extern const IntegerKey kWindowLeft;
extern const IntegerKey kWindowTop;
extern const WordKey kWindowHeight;
extern const WordKey kWindowWidth;
extern const BooleanKey kStartWithDualTask;
extern const BooleanKey kStartWithScoresInTheDualTask;
extern const BooleanKey kStartWithScoresInTheStroopTask;
extern const IntegerKey kResultsInitialProfit;
extern const WordKey kResultsProfitPerPoint;
extern const IntegerKey kResultsUpperBoundProfitOnTask;
extern const IntegerKey kResultsLowerBoundProfitOnTask;
extern const IntegerKey kResultsScoreOnTask;
extern const IntegerKey kResultsPointsOnTask;
extern const IntegerKey kResultsProfitOnTask;
extern const IntegerKey kResultsDualTaskNominalScore;
extern const IntegerKey kResultsStroopTaskNominalScore;
extern const IntegerKey kResultsDualTaskScore;
extern const IntegerKey kResultsStroopTaskScore;
extern const IntegerKey kResultsProfitOnTasks;
extern const TextKey kTriggerOutput;
extern const TextKey kTriggerPort;
extern const IntegerKey kTriggerBaud;
extern const IntegerKey kTriggerPulseMs;
extern const BooleanKey kTriggerProbeCodeIsDigit;
extern const IntegerKey kTriggerExerciseStart;
extern const IntegerKey kTriggerExerciseEnd;
extern const IntegerKey kTriggerRunStart;
extern const IntegerKey kTriggerRunEnd;
extern const IntegerKey kTriggerProbeInSet;
extern const IntegerKey kTriggerProbeOutOfSet;
extern const IntegerKey kTriggerAnswerYes;
extern const IntegerKey kTriggerAnswerNo;
extern const IntegerKey kTriggerAnswerNotCounted;
extern const IntegerKey kTriggerBoundaryError;
extern const IntegerKey kTriggerFeedbackStart;
extern const IntegerKey kTriggerFeedbackEnd;
}  // namespace keys

// One entry of the key table: a pointer to one of the typed keys above.
using AnyKey = std::variant<const FloatKey*, const IntegerKey*, const WordKey*, const BooleanKey*,
                            const TextKey*>;

// The keys in the order their defaults are written.
std::span<const AnyKey> KeyTable();
// The sections in the order their defaults are written.
std::span<const char* const> Sections();
// The key named `key` in `section` (names compare as the store compares them), or nullptr.
const AnyKey* FindKey(std::string_view section, std::string_view key);

const char* SectionOf(const AnyKey& key);
const char* NameOf(const AnyKey& key);
ValueType TypeOf(const AnyKey& key);
// The registry value that holds the key's default, as the opening of a store writes it.
RegValue DefaultValueOf(const AnyKey& key);

// The backend that holds every store (the registry's HKEY_CURRENT_USER); set once at start-up,
// before the first OpenParameterStore. Setting a backend forgets the current store.
void SetStoreBackend(std::shared_ptr<StoreBackend> backend);
std::shared_ptr<StoreBackend> GetStoreBackend();

// Opens the store `name` (creating its key when missing), makes it the current store and writes
// the defaults of every section that holds no value.
void OpenParameterStore(std::string_view name);
const std::string& CurrentStoreName();
// Forgets the current store (the backend stays); reads and writes then fail until the next
// OpenParameterStore. For tests that start from a clean slate.
void CloseParameterStore();

// Reads and writes on the current store, with the read rules of each type.
double Read(const FloatKey& key);
int32_t Read(const IntegerKey& key);
uint16_t Read(const WordKey& key);
bool Read(const BooleanKey& key);
std::string Read(const TextKey& key);
void Write(const FloatKey& key, double value);
void Write(const IntegerKey& key, int32_t value);
void Write(const WordKey& key, uint16_t value);
void Write(const BooleanKey& key, bool value);
void Write(const TextKey& key, std::string_view value);

// Writes into the store `store_name` through `backend` rather than the current store's: for a
// thread other than the user interface's, with a connection of its own.
void WriteThrough(StoreBackend& backend, std::string_view store_name, const BooleanKey& key,
                  bool value);

}  // namespace dualtask::params
