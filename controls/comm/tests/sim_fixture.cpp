/*
 * Helpers for tests that drive the link control against a simulated UPS: StartSimulator parses a
 * scenario and opens the simulator's pseudo-terminal, while WaitUntil and Spin keep the Qt event
 * loop turning as the test waits for answers.
 */
#include "sim_fixture.h"

#include <scenario.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace quorvel::comm::testing {

std::unique_ptr<upssim::SimulatorLine> StartSimulator(const char* scenario, bool paced, QString& error)
{
    auto parsed = upssim::ParseScenario(scenario);
    // A parse failure carries the scenario line number, which goes into the message so the failing
    // test points at the bad scenario line.
    if (auto* e = std::get_if<upssim::ScenarioError>(&parsed)) {
        error = QStringLiteral("scenario line %1: %2").arg(e->line).arg(QString::fromStdString(e->message));
        return nullptr;
    }
    auto line = std::make_unique<upssim::SimulatorLine>(std::get<upssim::Scenario>(parsed), paced);
    if (!line->OpenPseudoTerminal(error))
        return nullptr;
    return line;
}

bool WaitUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() >= ms)
            return false;
        // Pending events are handled for at most 20 ms, then the short sleep stops the loop from
        // busy-spinning, so the deadline is checked only between these steps and can be overshot
        // slightly.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

void Spin(int ms)
{
    // A condition that never holds makes WaitUntil run for the whole duration.
    WaitUntil([] { return false; }, ms);
}

}  // namespace quorvel::comm::testing
