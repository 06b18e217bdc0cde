#pragma once

#include <memory>
#include <mutex>

#include "ups_access.h"

namespace kestrin::nut {

// The monitor's latest state as the server thread may see it: replaced whole, never changed in
// place, so a reply always comes from one frame and the monitor never waits on a reader.
class NutSnapshot {
 public:
  NutSnapshot() : current_(std::make_shared<const UpsReadings>()) {}
  void Publish(const UpsReadings& readings) {
    auto next = std::make_shared<const UpsReadings>(readings);
    std::lock_guard lock(mutex_);
    current_.swap(next);
  }
  std::shared_ptr<const UpsReadings> Current() const {
    std::lock_guard lock(mutex_);
    return current_;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const UpsReadings> current_;
};

}  // namespace kestrin::nut
