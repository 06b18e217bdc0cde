/*
 * A test clock whose time moves only through Set and Advance. At builds a UTC instant on a chosen
 * day from "HH:mm:ss" text, so adding seconds or days never meets a daylight-saving jump.
 */
#pragma once

#include "commands/clock.h"

namespace kestrin::test {

class FixedClock final : public WallClock {
public:
    explicit FixedClock(QDateTime now) : now_(std::move(now)) {}
    QDateTime Now() const override { return now_; }
    void Set(QDateTime now) { now_ = std::move(now); }
    void Advance(int seconds) { now_ = now_.addSecs(seconds); }

private:
    QDateTime now_;
};

inline QDateTime At(int day, const char* hms)
{
    return QDateTime(QDate(2026, 12, day), QTime::fromString(QString::fromLatin1(hms), u"HH:mm:ss"),
                     Qt::UTC);
}

} // namespace kestrin::test
