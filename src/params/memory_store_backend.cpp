/*
 * Keeps the whole store as a tree of named keys below an unnamed root, each with its subkeys and
 * values in creation order. Every public operation takes the one mutex, walks the path from the
 * root with Find or Create, and works on the node it reaches. Reads and deletions use lookups that
 * leave a missing path missing, while writes create it. Results are returned as copies, so nothing
 * handed out points into the tree after the lock is released.
 */
#include "params/memory_store_backend.h"

#include <algorithm>

namespace dualtask::params {

struct MemoryStoreBackend::Key {
  std::string name;
  // Held by unique_ptr so that a Key* stays valid when the vector grows; only deleting the key or
  // one of its ancestors ends it.
  std::vector<std::unique_ptr<Key>> subkeys;  // creation order
  std::vector<NamedValue> values;             // order of first setting

  Key* Sub(std::string_view sub_name) {
    for (auto& k : subkeys) {
      if (SameName(k->name, sub_name)) return k.get();
    }
    return nullptr;
  }
  // The pointer is into the vector, so the next added or erased value can invalidate it; use it at
  // once.
  NamedValue* Value(std::string_view value_name) {
    for (auto& v : values) {
      if (SameName(v.name, value_name)) return &v;
    }
    return nullptr;
  }
  // Overwriting keeps the value's place in the order and the spelling of its first setting.
  void Set(std::string_view value_name, const RegValue& value) {
    if (NamedValue* v = Value(value_name)) {
      v->value = value;
    } else {
      values.push_back({std::string(value_name), value});
    }
  }
};

// Constructor and destructor are defined here because unique_ptr can destroy a Key only where the
// type is complete.
MemoryStoreBackend::MemoryStoreBackend() : root_(std::make_unique<Key>()) {}
MemoryStoreBackend::~MemoryStoreBackend() = default;

// Find and Create expect the caller to hold mutex_. They must not lock it themselves, since
// std::mutex is not recursive.
MemoryStoreBackend::Key* MemoryStoreBackend::Find(std::string_view path) {
  Key* key = root_.get();
  for (const std::string& name : SplitKeyPath(path)) {
    key = key->Sub(name);
    if (key == nullptr) return nullptr;
  }
  return key;
}

// Adds each missing level on the way down: for A\B in an empty store it makes A, then B inside it,
// and returns B.
MemoryStoreBackend::Key& MemoryStoreBackend::Create(std::string_view path) {
  Key* key = root_.get();
  for (const std::string& name : SplitKeyPath(path)) {
    Key* sub = key->Sub(name);
    if (sub == nullptr) {
      key->subkeys.push_back(std::make_unique<Key>());
      sub = key->subkeys.back().get();
      sub->name = name;
    }
    key = sub;
  }
  return *key;
}

void MemoryStoreBackend::CreateKey(std::string_view path) {
  std::lock_guard lock(mutex_);
  Create(path);
}

bool MemoryStoreBackend::KeyExists(std::string_view path) {
  std::lock_guard lock(mutex_);
  return Find(path) != nullptr;
}

std::vector<std::string> MemoryStoreBackend::SubKeys(std::string_view path) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  if (Key* key = Find(path)) {
    for (const auto& sub : key->subkeys) names.push_back(sub->name);
  }
  return names;
}

// Walks to the parent, since the node has to be erased from its parent's list. Erasing it destroys
// the whole subtree. A missing ancestor or key gives false and changes nothing.
bool MemoryStoreBackend::DeleteKey(std::string_view path) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names = SplitKeyPath(path);
  // A copy, because pop_back destroys the original string.
  const std::string last = names.back();
  names.pop_back();
  Key* parent = root_.get();
  for (const std::string& name : names) {
    parent = parent->Sub(name);
    if (parent == nullptr) return false;
  }
  auto it = std::find_if(parent->subkeys.begin(), parent->subkeys.end(),
                         [&](const auto& k) { return SameName(k->name, last); });
  if (it == parent->subkeys.end()) return false;
  parent->subkeys.erase(it);
  return true;
}

std::optional<RegValue> MemoryStoreBackend::GetValue(std::string_view path, std::string_view name) {
  std::lock_guard lock(mutex_);
  Key* key = Find(path);
  if (key == nullptr) return std::nullopt;
  NamedValue* value = key->Value(name);
  if (value == nullptr) return std::nullopt;
  return value->value;
}

void MemoryStoreBackend::SetValue(std::string_view path, std::string_view name,
                                  const RegValue& value) {
  std::lock_guard lock(mutex_);
  Create(path).Set(name, value);
}

std::vector<NamedValue> MemoryStoreBackend::Values(std::string_view path) {
  std::lock_guard lock(mutex_);
  Key* key = Find(path);
  return key ? key->values : std::vector<NamedValue>{};
}

bool MemoryStoreBackend::DeleteValue(std::string_view path, std::string_view name) {
  std::lock_guard lock(mutex_);
  Key* key = Find(path);
  if (key == nullptr) return false;
  auto it = std::find_if(key->values.begin(), key->values.end(),
                         [&](const NamedValue& v) { return SameName(v.name, name); });
  if (it == key->values.end()) return false;
  key->values.erase(it);
  return true;
}

// The emptiness test and the filling happen under one lock, so no other caller can set a value in
// between. One existing value is enough to leave the key as it is and return false. The key is
// created even when `values` is empty.
bool MemoryStoreBackend::SetValuesIfEmpty(std::string_view path,
                                          const std::vector<NamedValue>& values) {
  std::lock_guard lock(mutex_);
  Key& key = Create(path);
  if (!key.values.empty()) return false;
  for (const NamedValue& v : values) key.Set(v.name, v.value);
  return true;
}

}  // namespace dualtask::params
