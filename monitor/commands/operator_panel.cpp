/*
 * Forwards each operator action to the schedule and turns its outcomes into one-shot requests. A
 * shutdown goes out only for an immediate confirm or a tick that fired, and power-on is requested
 * before the schedule is told of it.
 */
#include "commands/operator_panel.h"

namespace kestrin {

void OperatorPanel::PowerOn()
{
    requests_.powerOn();
    schedule_.NotePowerOn();
}

ShutdownSchedule::Confirmed OperatorPanel::Confirm(const QString& entry)
{
    const auto result = schedule_.Confirm(entry);
    if (result == ShutdownSchedule::Confirmed::ShutdownNow)
        requests_.shutdown();
    return result;
}

bool OperatorPanel::CheckTick()
{
    if (!schedule_.CheckTick())
        return false;
    requests_.shutdown();
    return true;
}

void OperatorPanel::NoteStatus(bool upsOff)
{
    if (upsOff)
        schedule_.NoteUpsOff();
}

} // namespace kestrin
