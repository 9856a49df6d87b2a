/*
 * Keeps one process-wide flag, initially true; DiskSyncsOff saves the value it replaces, so nested
 * scopes restore correctly.
 */
#include "recording/disk_sync.h"

#include <atomic>

namespace dualtask {
namespace {

std::atomic<bool>& SyncsOn() {
  static std::atomic<bool> on{true};
  return on;
}

}  // namespace

bool DiskSyncsOn() {
  return SyncsOn().load(std::memory_order_relaxed);
}

DiskSyncsOff::DiskSyncsOff() : was_on_(SyncsOn().exchange(false)) {}

DiskSyncsOff::~DiskSyncsOff() {
  SyncsOn().store(was_on_);
}

}  // namespace dualtask
