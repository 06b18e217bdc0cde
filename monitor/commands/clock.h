#pragma once

#include <QDateTime>

namespace kestrin {

// The timed shutdown compares wall-clock instants; tests hand in a clock they can set.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime Now() const = 0;
};

class SystemClock final : public Clock {
public:
    QDateTime Now() const override { return QDateTime::currentDateTime(); }
};

} // namespace kestrin
