#pragma once

#include "commands/clock.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace kestrin {

// The three option buttons of "延时设置"; none is selected at start-up.
enum class ShutdownOption { None, Now, AtTime, AfterDelay };

// The timed UPS shutdown behind the "时间设置" confirm button and the 15-second check.
//
// A shutdown cuts power to the equipment, so a mistake must never send one: only an accepted
// entry arms the check, targets are full instants (so "after 02:00:00" at 23:00 fires at 01:00
// the next day), and once fired the schedule is consumed as soon as the UPS reports itself off,
// the operator asks for power-on, picks another option or confirms anew. An old schedule can
// therefore never switch a UPS off again after the operator has switched it back on.
class ShutdownSchedule {
public:
    enum class Confirmed {
        ShutdownNow, // "立即关机": request the shutdown at the next poll
        Armed,       // an accepted entry: both instants fixed, the check runs
        Rejected,    // not a time: show the message box, nothing changed
    };

    explicit ShutdownSchedule(const WallClock& clock) : clock_(clock) {}

    void SelectOption(ShutdownOption option);
    ShutdownOption Option() const { return option_; }

    Confirmed Confirm(const QString& entry);

    // One tick of the 15-second check: true when the shutdown must be requested.
    bool CheckTick();

    void NoteUpsOff();
    void NotePowerOn();
    // Selects no option and disarms the check.
    void Cancel();

    // Whether the 15-second check has anything to look at.
    bool Armed() const { return schedule_.has_value(); }
    bool Fired() const { return fired_; }
    // The instant the check fires at under the current option, while it has not fired yet.
    std::optional<QDateTime> PendingInstant() const;
    QDateTime AtInstant() const { return schedule_ ? schedule_->at : QDateTime(); }
    QDateTime AfterInstant() const { return schedule_ ? schedule_->after : QDateTime(); }

    // One line for the operator: what is armed and when it fires.
    QString Describe() const;

private:
    struct Instants {
        QDateTime at;    // next occurrence of the entered clock time
        QDateTime after; // confirm time plus the entered duration
    };
    void Consume();

    const WallClock& clock_;
    ShutdownOption option_ = ShutdownOption::None;
    std::optional<Instants> schedule_;
    bool fired_ = false;
};

} // namespace kestrin
