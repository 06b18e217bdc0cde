#pragma once

#include "commands/operator_panel.h"

#include <QObject>
#include <QTimer>

namespace kestrin {

// Timer3: runs the 15-second check while a timed shutdown is armed, and only then.
class ShutdownCheckTimer : public QObject {
public:
    static constexpr int kPeriodMs = 15000;

    explicit ShutdownCheckTimer(OperatorPanel& panel, int periodMs = kPeriodMs,
                                QObject* parent = nullptr);

    // Call after anything that may arm or disarm the schedule.
    void Follow();
    // One check, as the timer runs it.
    void Tick();
    bool isActive() const { return timer_.isActive(); }
    QTimer& timer() { return timer_; }

    std::function<void(bool requested)> ticked; // after each check

private:
    OperatorPanel& panel_;
    QTimer timer_;
};

} // namespace kestrin
