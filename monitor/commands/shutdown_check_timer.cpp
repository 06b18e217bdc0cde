#include "commands/shutdown_check_timer.h"

namespace kestrin {

ShutdownCheckTimer::ShutdownCheckTimer(OperatorPanel& panel, int periodMs, QObject* parent)
    : QObject(parent), panel_(panel)
{
    timer_.setObjectName(QStringLiteral("Timer3"));
    timer_.setInterval(periodMs);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
}

void ShutdownCheckTimer::Tick()
{
    const bool requested = panel_.CheckTick();
    Follow();
    if (ticked)
        ticked(requested);
}

void ShutdownCheckTimer::Follow()
{
    // A running timer is left alone, so re-confirming does not push the next check back.
    if (panel_.Schedule().Armed() && !timer_.isActive())
        timer_.start();
    else if (!panel_.Schedule().Armed())
        timer_.stop();
}

} // namespace kestrin
