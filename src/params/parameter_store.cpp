/*
 * Keeps one process-wide current store, made of a backend and an open store name, and runs the
 * typed reads and writes against it. A backend must be set first, then a store opened, which also
 * fills its empty sections with defaults. After that a Read fetches the registry value under
 * store, section and key name and decodes it by the key's type, and a Write encodes and stores it.
 * WriteThrough alone bypasses this shared state.
 */
#include "params/parameter_store.h"

#include "params/value_forms.h"

namespace dualtask::params {
namespace {

// Used from the user-interface thread only (and from a tool's single thread), so no lock.
struct CurrentStore {
  std::shared_ptr<StoreBackend> backend;
  std::string name;
  bool open = false;
};

// A function-local static is built on first use, so it is ready even for code that runs during
// static initialisation.
CurrentStore& Current() {
  static CurrentStore current;
  return current;
}

StoreBackend& Backend() {
  CurrentStore& c = Current();
  if (!c.backend) throw StoreError("No parameter store backend has been set");
  return *c.backend;
}

// Joins store name and section with a backslash: store S and section DUAL_TASK give S\DUAL_TASK.
// Every typed read and write passes through here, which is how they all fail while no store is
// open.
std::string SectionPath(const char* section) {
  const CurrentStore& c = Current();
  if (!c.open) throw StoreError("No parameter store is open");
  return c.name + "\\" + section;
}

// Gives nullopt when the section or the value is missing; the Read functions pass that on together
// with the key's default.
template <typename Key>
std::optional<RegValue> Stored(const Key& key) {
  const std::string path = SectionPath(key.section);
  return Backend().GetValue(path, key.name);
}

template <typename Key>
void Store(const Key& key, const RegValue& value) {
  const std::string path = SectionPath(key.section);
  Backend().SetValue(path, key.name, value);
}

}  // namespace

RegValue DefaultValueOf(const AnyKey& key) {
  struct {
    RegValue operator()(const FloatKey* k) const { return FloatForm(k->default_value); }
    RegValue operator()(const IntegerKey* k) const {
      // The second argument is the value already stored, which Write passes for integers and
      // words; a default has no predecessor.
      return IntegerForm(k->default_value, std::nullopt);
    }
    RegValue operator()(const WordKey* k) const {
      return IntegerForm(k->default_value, std::nullopt);
    }
    RegValue operator()(const BooleanKey* k) const { return BooleanForm(k->default_value); }
    RegValue operator()(const TextKey* k) const { return TextForm(k->default_value); }
  } default_of;
  return std::visit(default_of, key);
}

void SetStoreBackend(std::shared_ptr<StoreBackend> backend) {
  CurrentStore& c = Current();
  c.backend = std::move(backend);
  // A name opened on the previous backend must not carry over, so a store has to be opened again
  // before the next read or write.
  c.open = false;
  c.name.clear();
}

std::shared_ptr<StoreBackend> GetStoreBackend() {
  return Current().backend;
}

void OpenParameterStore(std::string_view name) {
  StoreBackend& backend = Backend();
  SplitKeyPath(name);  // rejects a name that is no key path before anything is written
  backend.CreateKey(name);
  // Made current only once CreateKey has returned, so a bad name or a failed creation leaves the
  // previous store current.
  CurrentStore& c = Current();
  c.name = std::string(name);
  c.open = true;
  const std::string store(name);
  for (const char* section : Sections()) {
    std::vector<NamedValue> defaults;
    for (const AnyKey& key : KeyTable()) {
      // The string_view makes this a comparison of characters; two const char* would compare
      // addresses.
      if (SectionOf(key) == std::string_view(section)) {
        defaults.push_back({NameOf(key), DefaultValueOf(key)});
      }
    }
    // A section that already holds any value is skipped whole, so stored settings survive
    // reopening and single missing keys are not added.
    backend.SetValuesIfEmpty(store + "\\" + section, defaults);
  }
}

void CloseParameterStore() {
  CurrentStore& c = Current();
  c.open = false;
  c.name.clear();
}

// Refers to the live name, which changes with the next open or close and is empty while no store
// is open.
const std::string& CurrentStoreName() {
  return Current().name;
}

double Read(const FloatKey& key) {
  return ReadFloatForm(Stored(key), key.name, key.default_value);
}
int32_t Read(const IntegerKey& key) {
  return ReadIntegerForm(Stored(key), key.name, key.default_value);
}
uint16_t Read(const WordKey& key) {
  return ReadWordForm(Stored(key), key.name, key.default_value);
}
bool Read(const BooleanKey& key) {
  return ReadBooleanForm(Stored(key), key.name, key.default_value);
}
std::string Read(const TextKey& key) {
  return ReadTextForm(Stored(key), key.name, key.default_value);
}

void Write(const FloatKey& key, double value) {
  Store(key, FloatForm(value));
}
void Write(const IntegerKey& key, int32_t value) {
  // Looks up the stored value first, so an integer or word write makes two backend calls.
  Store(key, IntegerForm(value, Stored(key)));
}
void Write(const WordKey& key, uint16_t value) {
  Store(key, IntegerForm(value, Stored(key)));
}
void Write(const BooleanKey& key, bool value) {
  Store(key, BooleanForm(value));
}
void Write(const TextKey& key, std::string_view value) {
  Store(key, TextForm(value));
}

// Uses only its arguments and never Current(), which has no lock; that is what lets another thread
// call it with its own backend. It does not check that the store is open.
void WriteThrough(StoreBackend& backend, std::string_view store_name, const BooleanKey& key,
                  bool value) {
  backend.SetValue(std::string(store_name) + "\\" + key.section, key.name, BooleanForm(value));
}

}  // namespace dualtask::params
