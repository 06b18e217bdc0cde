#pragma once

#include <QDateTime>

namespace kestrin {

// The timed shutdown compares wall-clock instants; tests hand in a clock they can set.
class WallClock {
public:
    virtual ~WallClock() = default;
    virtual QDateTime Now() const = 0;
};

class SystemWallClock final : public WallClock {
public:
    QDateTime Now() const override { return QDateTime::currentDateTime(); }
};

} // namespace kestrin
