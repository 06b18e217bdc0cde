// ups-sim: plays a three-phase UPS on a pseudo-terminal (or a given device) and prints the
// path the monitor should open.
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>

#include "scenario.h"
#include "simulator_line.h"

namespace {

// Printed after the offending argument whenever the command line is rejected.
const char* const kUsage = "usage: ups-sim [--device PATH] [--pace] [SCENARIO]";

}  // namespace

// --pace sets a flag, --device takes the next argument and the first plain argument names the
// scenario. A second plain argument, an unknown "--" option or a trailing --device with no path
// exits with 2.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString device, scenarioPath;
    bool pace = false;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--pace") {
            pace = true;
        } else if (args[i] == "--device" && i + 1 < args.size()) {
            device = args[++i];
        } else if (!args[i].startsWith("--") && scenarioPath.isEmpty()) {
            scenarioPath = args[i];
        } else {
            std::fprintf(stderr, "ups-sim: unexpected argument '%s'; %s\n", qPrintable(args[i]), kUsage);
            return 2;
        }
    }

    upssim::Scenario scenario;
    // With no scenario file, the default-constructed Scenario is played.
    if (!scenarioPath.isEmpty()) {
        QFile file(scenarioPath);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "ups-sim: cannot read %s: %s\n", qPrintable(scenarioPath),
                         qPrintable(file.errorString()));
            return 1;
        }
        auto parsed = upssim::ParseScenario(file.readAll().toStdString());
        // Parse errors carry the scenario line number, printed as file:line: message.
        if (auto* error = std::get_if<upssim::ScenarioError>(&parsed)) {
            std::fprintf(stderr, "ups-sim: %s:%d: %s\n", qPrintable(scenarioPath), error->line,
                         error->message.c_str());
            return 1;
        }
        scenario = std::get<upssim::Scenario>(parsed);
    }

    upssim::SimulatorLine line(std::move(scenario), pace);
    QString error;
    // A pseudo-terminal is opened when no device is given. Either way, a failure leaves its reason
    // in error.
    const bool open = device.isEmpty() ? line.OpenPseudoTerminal(error) : line.OpenDevice(device, error);
    if (!open) {
        std::fprintf(stderr, "ups-sim: %s\n", qPrintable(error));
        return 1;
    }
    // The device path is the only output on standard output. It is flushed at once so a script
    // reading the first line gets it before the event loop starts.
    std::printf("%s\n", qPrintable(line.DevicePath()));
    std::fflush(stdout);
    // Closing the line is the only shown way to leave the event loop, and quit makes exec return
    // 0.
    QObject::connect(&line, &upssim::SimulatorLine::LineClosed, &app, [] {
        std::fprintf(stderr, "ups-sim: line closed\n");
        QCoreApplication::quit();
    });
    return app.exec();
}
