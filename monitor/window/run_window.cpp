/*
 * Starts the graphical monitor. RunWindow reads the UPS list and the screenshot count, switches to
 * the offscreen platform when screenshots are wanted without a display, and creates the
 * application. It then runs either one Form1 over one driver or, for several UPSes, a room window
 * over one driver, panel and Form1 each. In both paths the drivers start only after the window is
 * shown and stop when it closes. With --screenshot, the N-th refresh saves the images and ends the
 * event loop, and a save failure turns a zero exit code into 1.
 */
#include "window/run_window.h"

#include "app/headless.h"
#include "app/operator_commands.h"
#include "app/options.h"
#include "app/ups_sections.h"
#include "commands/operator_panel.h"
#include "core/monitor_driver.h"
#include "core/ups_board.h"
#include "core/ups_readings.h"
#include "simulator_line.h"
#include "window/asset_paths.h"
#include "window/form1.h"
#include "window/readout_host.h"
#include "window/room_window.h"
#include "window/song_fonts.h"
#include "window/tab_screenshots.h"
#include "window/tray/window_extras.h"
#include "history/history_attach.h"
#include "history/operator_notice.h"
#include "window/history/history_entry.h"

#include <QApplication>
#include <QDir>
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

// Accepts only a whole decimal text from 1 to 100000: "12" gives 12, while "12x", "0" and "" fail.
// A parsed but out-of-range value such as "0" is still written to out, but the caller gives up in
// that case.
bool ParseCount(const std::string& text, int& out)
{
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && p == end && out >= 1 && out <= 100000;
}

WindowOptions WindowOptionsFor(const Options& options, const SourceChoice& choice)
{
    WindowOptions windowOptions;
    // The simulated flag follows whether ChooseSource made a simulator; --ups-name defaults to
    // "ups" in the identity text.
    windowOptions.simulated = choice.simulator != nullptr;
    windowOptions.source = QString::fromStdString(choice.nutName);
    windowOptions.identity = QString::fromStdString(IdentityText(
        {options.Value("--ups-name", "ups"), options.Value("--ups-mfr"), options.Value("--ups-model"),
         options.Value("--ups-serial"), options.Value("--ups-location")}));
    windowOptions.picturesDir = options.Has("--pictures")
                                    ? QString::fromStdString(options.Value("--pictures"))
                                    : DefaultPicturesDir();
    return windowOptions;
}

QString LibraryFor(const Options& options)
{
    return options.Has("--library") ? QString::fromStdString(options.Value("--library")) : DefaultLibraryPath();
}

void ShowSettingsFile(QMainWindow& window, const Options& options)
{
    if (!options.Has("--config"))
        return;
    // Which file set this window up stays in view: a setting that seems ignored is most
    // often a setting in another file.
    auto* settings = new QLabel(QStringLiteral("Settings: %1").arg(QString::fromStdString(options.Value("--config"))));
    settings->setObjectName(QStringLiteral("StatusSettings"));
    // A permanent status-bar widget, so temporary status messages do not hide it.
    window.statusBar()->addPermanentWidget(settings);
}

// One UPS of a room: its own source, driver and operator panel, and the Form1 that shows it.
struct RoomPart {
    std::string name;
    std::unique_ptr<upssim::SimulatorLine> simulator;
    std::unique_ptr<MonitorDriver> driver;
    std::unique_ptr<OperatorPanel> panel;
    Form1* form = nullptr;  // owned by the room window once it exists
    // The listener set on this UPS's core, kept so that the screenshot path can wrap its refreshed
    // call.
    CoreListener listener;
};

int RunRoom(QApplication& app, const Options& options, const std::vector<UpsSettings>& list,
            const RoomAttachHook& attach, int screenshotAfter)
{
    SystemWallClock wallClock;
    std::vector<std::unique_ptr<RoomPart>> parts;
    for (const UpsSettings& ups : list) {
        // Each UPS reads its periods from its own options, so UPSes in one room may poll at
        // different rates.
        const int pollMs = ups.options.Milliseconds("--poll-ms", MonitorDriver::kDefaultPeriodMs);
        const int refreshMs = ups.options.Milliseconds("--refresh-ms", MonitorDriver::kDefaultPeriodMs);
        SourceChoice choice = ChooseSource(ups.options, pollMs);
        // One unwatchable UPS aborts the whole room. Forms made for earlier parts are deleted here
        // because no room window owns them yet, and the choice's exit code is returned.
        if (!choice.source) {
            Err(QStringLiteral("UPS %1 cannot be watched (above); nothing started").arg(QString::fromStdString(ups.name)));
            for (auto& part : parts)
                delete part->form;
            return choice.exitCode;
        }
        auto part = std::make_unique<RoomPart>();
        part->name = ups.name;
        WindowOptions windowOptions = WindowOptionsFor(ups.options, choice);
        windowOptions.upsName = QString::fromStdString(ups.name);
        part->simulator = std::move(choice.simulator);
        part->driver = std::make_unique<MonitorDriver>(std::move(choice.source), pollMs, refreshMs);
        MonitorCore& core = part->driver->Core();
        part->panel = std::make_unique<OperatorPanel>(wallClock, LoggedRequests(core, ups.name));
        // The form is held by a raw pointer until the room window takes it over. Each UPS gets its
        // own readout host, made from that UPS's library option.
        part->form = new Form1(core, *part->panel, MakeLibraryReadouts(LibraryFor(ups.options)), windowOptions);
        if (!part->form->Notice().isEmpty())
            Err(QStringLiteral("UPS %1: %2").arg(windowOptions.upsName, part->form->Notice()));
        Form1* form = part->form;
        new OperatorNoticeRelay(*part->driver, [form](const QString& text) { form->ShowNotice(text); }, form);
        CoreListener listener = form->Listener();
        // Wraps the form's link notice so that each message also reaches standard error tagged
        // with the UPS's name. The form's own handler may be empty, hence the check.
        listener.linkNotice = [shown = listener.linkNotice, tag = windowOptions.upsName](const std::string& message) {
            if (shown)
                shown(message);
            Err(QStringLiteral("UPS %1: %2").arg(tag, QString::fromStdString(message)));
        };
        core.setListener(listener);
        part->listener = listener;
        parts.push_back(std::move(part));
    }

    std::vector<MonitorDriver*> drivers;
    for (auto& part : parts)
        drivers.push_back(part->driver.get());
    const auto stopAll = [&parts] {
        // The features hang off the drivers and may reach any UPS's core: stop every poll
        // before anything goes.
        for (auto& part : parts)
            part->driver->Stop();
    };
    // The attach hook gets every driver at once. A refusal deletes the forms, which nothing else
    // owns yet, and ends with exit code 1.
    if (attach && !attach(drivers, options)) {
        for (auto& part : parts)
            delete part->form;
        return 1;
    }
    std::vector<RoomUps> room;
    for (auto& part : parts) {
        RoomPart* self = part.get();
        // The faces' timed shutdowns go through that UPS's own panel, as the operator's do.
        UpsBoard::Of(*part->driver).SetScheduleHandler([self](const ScheduleRequest& request) {
            ScheduleOutcome outcome = RunScheduleRequest(request, *self->panel);
            self->form->Timer3().Follow();
            return outcome;
        });
        ShowSettingsFile(*part->form, options);
        tray::AttachWindowExtras(*part->form, *part->driver, false);
        room.push_back({part->driver.get(), part->form});
    }
    // One store for the room, each UPS's chart over its own rows.
    const QString historyPath =
        QString::fromStdString(history::HistoryPath(history::HistoryFlagsFrom(list.front().options)));
    for (auto& part : parts)
        AddHistoryEntry(*part->form, historyPath, HistoryChartModulePath(),
                        [driver = part->driver.get()](bool open) { history::WatchHistory(*driver, open); },
                        QString::fromStdString(part->name));

    // The window lives on RunRoom's stack, so it and the forms it took over are destroyed when
    // RunRoom returns, after stopAll has run and before parts is destroyed.
    RoomWindow window(room);
    // Closing the window stops every driver's poll before the event loop ends.
    window.OnClosing(stopAll);
    std::vector<std::pair<std::string, MonitorDriver*>> trayed;
    for (auto& part : parts)
        trayed.emplace_back(part->name, part->driver.get());
    tray::AttachRoomTray(window, trayed);

    int exitCode = 0;
    if (screenshotAfter > 0) {
        // The overview, then the first UPS's tabs, once the first UPS has refreshed that often.
        Form1* first = parts.front()->form;
        CoreListener listener = parts.front()->listener;
        // Wraps the first UPS's refreshed call: n counts its refreshes, and only the
        // screenshotAfter-th one acts. For example, with 3 the third refresh saves, and later
        // refreshes only call through.
        listener.refreshed = [shown = listener.refreshed, &window, &options, first, screenshotAfter, &exitCode,
                              n = 0]() mutable {
            shown();
            if (++n != screenshotAfter)
                return;
            QString error;
            const QString folder = QString::fromStdString(options.Value("--screenshot-dir", "."));
            const QString overview = QDir(folder).filePath(QStringLiteral("kestrin-overview.png"));
            // mkpath creates the folder with any missing parents and succeeds when it already
            // exists. Either failure is reported as the overview file not being written.
            if (!QDir().mkpath(folder) || !window.grab().save(overview, "PNG"))
                error = QStringLiteral("cannot write %1").arg(overview);
            else
                std::printf("%s\n", overview.toLocal8Bit().constData());
            // Switching to the first UPS makes its form current and live before its tabs are
            // captured.
            window.ShowUps(0);
            // After a failed overview, the tab screenshots are skipped.
            if (error.isEmpty())
                for (const QString& file : SaveTabScreenshots(*first, folder, &error))
                    std::printf("%s\n", file.toLocal8Bit().constData());
            if (!error.isEmpty()) {
                Err(error);
                exitCode = 1;
            }
            // The exit is posted through a zero timer rather than called inside the listener, so
            // the loop ends after this refresh's handling has returned.
            QTimer::singleShot(0, qApp, [] { QApplication::exit(); });
        };
        // Replacing the first core's listener keeps its earlier behaviour, which the wrapper still
        // calls through shown.
        parts.front()->driver->Core().setListener(listener);
    }
    window.show();
    for (auto& part : parts)
        part->driver->Start();
    const int code = app.exec();
    stopAll();
    // A non-zero event-loop code wins; otherwise a screenshot failure gives 1.
    return code != 0 ? code : exitCode;
}

} // namespace

int RunWindow(int& argc, char** argv, const Options& settings, const AttachHook& attach,
              const RoomAttachHook& several)
{
    // UpsList answers either an error text or the settings of each UPS. An error exits with 2
    // before any window exists.
    auto listed = UpsList(settings);
    if (auto* error = std::get_if<std::string>(&listed)) {
        Err(QString::fromStdString(*error));
        return 2;
    }
    const auto& list = std::get<std::vector<UpsSettings>>(listed);
    // One UPS: its own settings over the process's, as the window always had them.
    const Options& options = list.size() > 1 ? settings : list.front().options;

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

    // The platform variable must be set before QApplication is constructed, which is why the
    // screenshot check comes first.
    QApplication app(argc, argv);
    InstallSongSubstitutions();
    // Several UPSes run the room with the process's options and the room hook; a single UPS goes
    // on below with its own options.
    if (list.size() > 1)
        return RunRoom(app, options, list, several, screenshotAfter);

    const int pollMs = options.Milliseconds("--poll-ms", MonitorDriver::kDefaultPeriodMs);
    const int refreshMs = options.Milliseconds("--refresh-ms", MonitorDriver::kDefaultPeriodMs);
    SourceChoice choice = ChooseSource(options, pollMs);
    if (!choice.source)
        return choice.exitCode;
    // The simulator, when one was made, is held until RunWindow returns.
    const std::unique_ptr<upssim::SimulatorLine> simulator = std::move(choice.simulator);

    MonitorDriver driver(std::move(choice.source), pollMs, refreshMs);
    MonitorCore& core = driver.Core();
    SystemWallClock wallClock;
    // Unlike in the room, this single UPS's requests go straight to the core without a log line.
    OperatorPanel panel(wallClock, {[&core] { core.RequestSilence(); },
                                    [&core] { core.RequestShutdown(); },
                                    [&core] { core.RequestPowerOn(); }});

    WindowOptions windowOptions = WindowOptionsFor(options, choice);
    windowOptions.simulated = simulator != nullptr;
    Form1 form(core, panel, MakeLibraryReadouts(LibraryFor(options)), windowOptions);
    if (!form.Notice().isEmpty())
        Err(form.Notice());
    ShowSettingsFile(form, options);

    // What the features on the driver (the event-log file, the history) must tell the operator
    // shows in the status bar too.
    new OperatorNoticeRelay(driver, [&form](const QString& text) { form.ShowNotice(text); }, &form);
    // Here the entry is added without a UPS name, unlike the room's charts.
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
        // The form's own refreshed handler is kept and still called on every refresh before the
        // count is checked.
        auto shown = listener.refreshed;
        const QString folder = QString::fromStdString(options.Value("--screenshot-dir", "."));
        // n counts refreshes inside the lambda. exitCode is captured by reference, so a value set
        // here is read after app.exec returns.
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
    // Set before the driver starts, so the first refresh already goes through both wrappers.
    core.setListener(listener);
    // A refusing attach hook ends the run with 1 before the form is shown.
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
