#include "commands/shutdown_schedule.h"

#include "commands/clock_entry.h"

namespace kestrin {

namespace {

// The check works in whole seconds, like the clock the operator reads.
QDateTime WholeSeconds(QDateTime t)
{
    const QTime tod = t.time();
    t.setTime(QTime(tod.hour(), tod.minute(), tod.second()));
    return t;
}

// Short enough for the line under the options; a schedule never lies more than a day ahead.
QString Stamp(const QDateTime& t)
{
    return t.toString(QStringLiteral("MM-dd HH:mm:ss"));
}

} // namespace

void ShutdownSchedule::SelectOption(ShutdownOption option)
{
    if (option == option_)
        return;
    option_ = option;
    // Before firing, switching only chooses which instant the check looks at; after firing it
    // is the operator taking over.
    if (fired_)
        Consume();
}

ShutdownSchedule::Confirmed ShutdownSchedule::Confirm(const QString& entry)
{
    if (option_ == ShutdownOption::Now) {
        if (fired_)
            Consume();
        return Confirmed::ShutdownNow;
    }
    const std::optional<int> seconds = ParseClockEntry(entry);
    if (!seconds)
        return Confirmed::Rejected;

    const QDateTime now = WholeSeconds(clock_.Now());
    QDateTime at = now;
    at.setTime(QTime(0, 0).addSecs(*seconds));
    if (at <= now)
        at = at.addDays(1);
    schedule_ = Instants{at, now.addSecs(*seconds)};
    fired_ = false;
    return Confirmed::Armed;
}

std::optional<QDateTime> ShutdownSchedule::PendingInstant() const
{
    if (!schedule_ || fired_)
        return std::nullopt;
    switch (option_) {
    case ShutdownOption::AtTime: return schedule_->at;
    case ShutdownOption::AfterDelay: return schedule_->after;
    default: return std::nullopt;
    }
}

bool ShutdownSchedule::CheckTick()
{
    if (!schedule_)
        return false;
    if (fired_)
        return true;
    const std::optional<QDateTime> target = PendingInstant();
    if (!target || WholeSeconds(clock_.Now()) < *target)
        return false;
    fired_ = true;
    return true;
}

void ShutdownSchedule::NoteUpsOff()
{
    // A UPS that was already off before the instant came keeps its schedule: the operator may
    // switch it on and still want it off at the set time.
    if (fired_)
        Consume();
}

void ShutdownSchedule::NotePowerOn()
{
    if (fired_)
        Consume();
}

void ShutdownSchedule::Cancel()
{
    option_ = ShutdownOption::None;
    Consume();
}

void ShutdownSchedule::Consume()
{
    schedule_.reset();
    fired_ = false;
}

QString ShutdownSchedule::Describe() const
{
    if (!schedule_)
        return QStringLiteral("未设定定时关机");
    if (fired_)
        return QStringLiteral("定时关机已到,发送关机命令");
    if (const std::optional<QDateTime> target = PendingInstant())
        return QStringLiteral("定时关机 %1").arg(Stamp(*target));
    return QStringLiteral("已设定,请选择关机方式");
}

} // namespace kestrin
