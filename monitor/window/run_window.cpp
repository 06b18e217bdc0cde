#include "window/run_window.h"

#include "app/headless.h"
#include "app/options.h"
#include "commands/operator_panel.h"
#include "core/monitor_driver.h"
#include "core/ups_readings.h"
#include "simulator_line.h"
#include "window/asset_paths.h"
#include "window/form1.h"
#include "window/readout_host.h"
#include "window/song_fonts.h"
#include "window/tab_screenshots.h"
#include "window/tray/window_extras.h"
#include "history/history_attach.h"
#include "history/operator_notice.h"
#include "window/history/history_entry.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>
#include <charconv>
#include <cstdio>

namespace kestrin {

namespace {

void Err(const QString& text)
{
    std::fprintf(stderr, "kestrin: %s\n", text.toLocal8Bit().constData());
}

bool ParseCount(const std::string& text, int& out)
{
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && p == end && out >= 1 && out <= 100000;
}

} // namespace

int RunWindow(int& argc, char** argv, const Options& options, const AttachHook& attach)
{
    int screenshotAfter = 0;
    if (options.Has("--screenshot") &&
        !ParseCount(options.Value("--screenshot"), screenshotAfter)) {
        Err(QStringLiteral("--screenshot takes a number of refreshes from 1 to 100000, not '%1'")
                .arg(QString::fromStdString(options.Value("--screenshot"))));
        return 2;
    }
    // Screenshots need no screen.
    if (screenshotAfter > 0 && !DisplayAvailable())
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    InstallSongSubstitutions();

    const int pollMs = options.Milliseconds("--poll-ms", MonitorDriver::kDefaultPeriodMs);
    const int refreshMs = options.Milliseconds("--refresh-ms", MonitorDriver::kDefaultPeriodMs);
    SourceChoice choice = ChooseSource(options, pollMs);
    if (!choice.source)
        return choice.exitCode;
    const std::unique_ptr<upssim::SimulatorLine> simulator = std::move(choice.simulator);

    MonitorDriver driver(std::move(choice.source), pollMs, refreshMs);
    MonitorCore& core = driver.Core();
    SystemWallClock wallClock;
    OperatorPanel panel(wallClock, {[&core] { core.RequestSilence(); },
                                    [&core] { core.RequestShutdown(); },
                                    [&core] { core.RequestPowerOn(); }});

    WindowOptions windowOptions;
    windowOptions.simulated = simulator != nullptr;
    windowOptions.source = QString::fromStdString(choice.nutName);
    windowOptions.identity = QString::fromStdString(IdentityText(
        {options.Value("--ups-name", "ups"), options.Value("--ups-mfr"), options.Value("--ups-model"),
         options.Value("--ups-serial"), options.Value("--ups-location")}));
    windowOptions.picturesDir = options.Has("--pictures")
                                    ? QString::fromStdString(options.Value("--pictures"))
                                    : DefaultPicturesDir();
    const QString library = options.Has("--library")
                                ? QString::fromStdString(options.Value("--library"))
                                : DefaultLibraryPath();
    Form1 form(core, panel, MakeLibraryReadouts(library), windowOptions);
    if (!form.Notice().isEmpty())
        Err(form.Notice());

    if (options.Has("--config")) {
        // Which file set this window up stays in view: a setting that seems ignored is most
        // often a setting in another file.
        auto* settings = new QLabel(QStringLiteral("Settings: %1").arg(QString::fromStdString(options.Value("--config"))));
        settings->setObjectName(QStringLiteral("StatusSettings"));
        form.statusBar()->addPermanentWidget(settings);
    }

    // What the features on the driver (the event-log file, the history) must tell the operator
    // shows in the status bar too.
    new OperatorNoticeRelay(driver, [&form](const QString& text) { form.ShowNotice(text); }, &form);
    AddHistoryEntry(form, QString::fromStdString(history::HistoryPath(history::HistoryFlagsFrom(options))),
                    HistoryChartModulePath(),
                    [&driver](bool open) { history::WatchHistory(driver, open); });

    CoreListener listener = form.Listener();
    // A line's trouble (a missing port, a port another process holds) also goes to standard
    // error, where whoever started the window from a terminal or a session log looks.
    listener.linkNotice = [shown = listener.linkNotice](const std::string& message) {
        if (shown)
            shown(message);
        Err(QString::fromStdString(message));
    };
    int exitCode = 0;
    if (screenshotAfter > 0) {
        auto shown = listener.refreshed;
        const QString folder = QString::fromStdString(options.Value("--screenshot-dir", "."));
        listener.refreshed = [shown, folder, screenshotAfter, &form, &exitCode, n = 0]() mutable {
            shown();
            if (++n != screenshotAfter)
                return;
            QString error;
            for (const QString& file : SaveTabScreenshots(form, folder, &error))
                std::printf("%s\n", file.toLocal8Bit().constData());
            if (!error.isEmpty()) {
                Err(error);
                exitCode = 1;
            }
            QTimer::singleShot(0, qApp, [] { QApplication::exit(); });
        };
    }
    core.setListener(listener);
    if (attach && !attach(driver, options))
        return 1;
    tray::AttachWindowExtras(form, driver);

    // Closing ends the program at once: requests still pending are never sent.
    form.OnClosing([&driver] { driver.Stop(); });
    form.show();
    driver.Start();
    const int code = app.exec();
    return code != 0 ? code : exitCode;
}

} // namespace kestrin
