#pragma once
// The latest state of one UPS as another thread may see it: replaced whole, never changed in
// place, so a reader always sees one frame and the monitor never waits on a reader.
#include <memory>
#include <mutex>

#include "ups_readings.h"

namespace kestrin {

class UpsSnapshot {
public:
    UpsSnapshot() : current_(std::make_shared<const UpsReadings>()) {}
    void Publish(const UpsReadings& readings)
    {
        auto next = std::make_shared<const UpsReadings>(readings);
        std::lock_guard lock(mutex_);
        current_.swap(next);
    }
    std::shared_ptr<const UpsReadings> Current() const
    {
        std::lock_guard lock(mutex_);
        return current_;
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const UpsReadings> current_;
};

}  // namespace kestrin
