// ups-dashboard: three input voltages, the battery, the load and a strip chart of phase A, read
// from a UPS by Quorvel's serial link control.
//
//   ups-dashboard DEVICE [--temperature FILE] [--readings N --screenshot FILE.png] [--timeout-ms MS]
//
// With --readings it prints each reading and, after the Nth, saves the window as a PNG and quits;
// without a reading for --timeout-ms it gives up with status 1.
#include "dashboard.h"

#include <quorvel/widgets/links.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral("A three-phase UPS dashboard built from Quorvel widgets"));
    cli.addHelpOption();
    cli.addPositionalArgument(QStringLiteral("device"), QStringLiteral("serial device of the UPS, e.g. /dev/ttyS0"));
    const QCommandLineOption readingsOpt(QStringLiteral("readings"), QStringLiteral("quit after N readings"), QStringLiteral("N"));
    const QCommandLineOption shotOpt(QStringLiteral("screenshot"), QStringLiteral("save the window as a PNG before quitting"),
                                     QStringLiteral("FILE"));
    const QCommandLineOption timeoutOpt(QStringLiteral("timeout-ms"), QStringLiteral("give up without a reading for MS"),
                                        QStringLiteral("MS"));
    const QCommandLineOption temperatureOpt(
        QStringLiteral("temperature"), QStringLiteral("cabinet temperature in millidegrees Celsius, read at each reading"),
        QStringLiteral("FILE"), QStringLiteral("/sys/class/thermal/thermal_zone0/temp"));
    cli.addOptions({readingsOpt, shotOpt, timeoutOpt, temperatureOpt});
    cli.process(app);
    if (cli.positionalArguments().size() != 1) {
        std::fprintf(stderr, "ups-dashboard: give the UPS's serial device, e.g. /dev/ttyS0\n");
        return 2;
    }
    const int wanted = cli.value(readingsOpt).toInt();

    Dashboard dashboard;
    dashboard.setWindowTitle(QStringLiteral("UPS dashboard"));
    dashboard.setTemperatureFile(cli.value(temperatureOpt));
    dashboard.show();

    QTimer watchdog;
    watchdog.setSingleShot(true);
    if (cli.isSet(timeoutOpt)) {
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            std::fprintf(stderr, "ups-dashboard: no reading from %s\n", qPrintable(cli.positionalArguments().front()));
            app.exit(1);
        });
        watchdog.start(cli.value(timeoutOpt).toInt());
    }

    int seen = 0;
    QObject::connect(&dashboard, &Dashboard::readingShown, [&](const QuorvelSample17 &s) {
        std::printf("reading %d: Vi0=%d Vi1=%d Vi2=%d Vo0=%d BV=%d Io0=%d Io1=%d Io2=%d T=%.1f\n", ++seen, s.Vi0, s.Vi1,
                    s.Vi2, s.Vo0, s.BV, s.Io0, s.Io1, s.Io2, dashboard.temperature());
        std::fflush(stdout);
        if (watchdog.isActive()) watchdog.start();
        if (wanted > 0 && seen >= wanted) {
            if (cli.isSet(shotOpt) && !dashboard.grab().save(cli.value(shotOpt), "PNG")) {
                std::fprintf(stderr, "ups-dashboard: cannot write %s\n", qPrintable(cli.value(shotOpt)));
                app.exit(1);
                return;
            }
            app.quit();
        }
    });
    dashboard.start(cli.positionalArguments().front());
    return app.exec();
}
