#pragma once

#include <cstdlib>

namespace dualtask::display {

// xcb hands every reply and event over in a malloc'd block that the caller must free.
template <typename T>
struct Freed {
  T* p;
  explicit Freed(T* pointer) : p(pointer) {}
  ~Freed() { std::free(p); }
  Freed(const Freed&) = delete;
  Freed& operator=(const Freed&) = delete;
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

}  // namespace dualtask::display
