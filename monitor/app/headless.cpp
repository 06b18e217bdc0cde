/*
 * Runs the monitor without a window. RunHeadless turns the settings into one or several UPSes, and
 * ChooseSource picks each one's NUT, simulated or serial source. A MonitorDriver, operator panel
 * and shutdown timer per UPS are wired so that log lines and JSON go to standard output and
 * notices to standard error. Operator lines come from standard input through StdinReader; with
 * several UPSes, each line names its UPS first. SIGINT and SIGTERM reach the Qt event loop through
 * a socket pair. PrepareHeadlessProcess adjusts the environment and allocator, and
 * FinishHeadlessPreparation removes the variable it set.
 */
#include "headless.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <malloc.h>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

#include "commands/operator_panel.h"
#include "commands/shutdown_check_timer.h"
#include "core/event_log.h"
#include "core/monitor_driver.h"
#include "core/ups_board.h"
#include "core/ups_readings.h"
#include "headless_output.h"
#include "operator_commands.h"
#include "policy_attach.h"
#include "poll_period.h"
#include "protocol/commands.h"
#include "scenario.h"
#include "simulator_line.h"
#include "ups_sections.h"
#include "sources/nut/nut_source_loader.h"
#include "sources/nut/nut_wire.h"
#include "sources/serial/serial_port_source.h"

namespace kestrin {

namespace {

// Index 1 is written by the signal handler; index 0 is watched by QuitOnSignals. Both stay -1
// until socketpair succeeds.
int g_signalPipe[2] = {-1, -1};

// Calls only write(), one of the calls POSIX allows in a signal handler. The byte's value is not
// used, since the notifier just wakes the loop, and a failed write is ignored.
void OnSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

// Flushed after each line, so a reader on a pipe gets every log or JSON line at once.
void Out(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void Err(const std::string& text)
{
    std::fprintf(stderr, "kestrin: %s\n", text.c_str());
}

// A 49-byte reply takes about 0.41 s at 1200 bit/s; polls closer than that would discard
// replies still arriving, so faster polls (tests) get the bytes at once.
constexpr int kSlowestPacedPollMs = 1000;

// Reads operator lines from standard input as they come; end of input only stops reading,
// since a service has no input at all.
class StdinReader {
public:
    static constexpr size_t kLongestLine = 4096;

    StdinReader(std::function<void(const std::string&)> onLine, std::function<void()> onOverlong)
        : onLine_(std::move(onLine)), onOverlong_(std::move(onOverlong))
    {
        // If standard input is not open, fcntl fails, no notifier is made and no line is ever
        // read.
        if (fcntl(STDIN_FILENO, F_GETFL) < 0)
            return;
        // No O_NONBLOCK: the flag would stay on the terminal the shell shares with us. A read
        // after the notifier fired does not block.
        notifier_ = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Read(); });
    }

private:
    void Read()
    {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // On EAGAIN or EINTR the notifier stays on for the next wake.
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        // On end of input or an error, stops watching. A last line without its newline is still
        // handed over, or reported if its start was dropped as overlong.
        if (n <= 0) {
            notifier_->setEnabled(false);
            if (!pending_.empty() || overlong_)
                EndLine(std::exchange(pending_, {}));
            return;
        }
        pending_.append(buffer, static_cast<size_t>(n));
        // Every complete line goes out in order; whatever follows the last newline waits in
        // pending_.
        for (size_t nl; (nl = pending_.find('\n')) != std::string::npos;) {
            const std::string line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            EndLine(line);
        }
        // An endless line is not a command; do not let it grow without bound. The rest of it,
        // up to its end, is dropped too: its tail alone could read as a command.
        if (pending_.size() > kLongestLine) {
            pending_.clear();
            overlong_ = true;
        }
    }

    void EndLine(const std::string& line)
    {
        // overlong_ covers a line whose start was dropped. Example: 5000 bytes with no newline
        // leave 4096 pending after the first read; the next read makes 5000, which clears pending_
        // and sets the flag. When the newline comes, that line gets one refusal and the flag
        // resets.
        if (overlong_ || line.size() > kLongestLine) {
            overlong_ = false;
            onOverlong_();
        } else {
            onLine_(line);
        }
    }

    std::function<void(const std::string&)> onLine_;
    std::function<void()> onOverlong_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::string pending_;
    bool overlong_ = false;
};

}  // namespace

// With no --simulate value, the default Scenario runs; otherwise the file is read whole and
// parsed. Pacing is on only for polls of kSlowestPacedPollMs or slower. Every failure is reported
// on stderr and gives nullptr.
std::unique_ptr<upssim::SimulatorLine> StartSimulator(const Options& options, int pollMs)
{
    upssim::Scenario scenario;
    const std::string path = options.Value("--simulate");
    if (!path.empty()) {
        QFile file(QString::fromStdString(path));
        if (!file.open(QIODevice::ReadOnly)) {
            Err("cannot read scenario " + path + ": " + file.errorString().toStdString());
            return nullptr;
        }
        auto parsed = upssim::ParseScenario(file.readAll().toStdString());
        if (auto* error = std::get_if<upssim::ScenarioError>(&parsed)) {
            Err("scenario " + path + ", line " + std::to_string(error->line) + ": " + error->message);
            return nullptr;
        }
        scenario = std::get<upssim::Scenario>(parsed);
    }
    auto line = std::make_unique<upssim::SimulatorLine>(std::move(scenario),
                                                        pollMs >= kSlowestPacedPollMs);
    QString error;
    if (!line->OpenPseudoTerminal(error)) {
        Err(error.toStdString());
        return nullptr;
    }
    return line;
}

namespace {

// exitCode is 2 for each settings fault found before loading, 1 when loading the source fails, and
// 0 on success. `name` is set only on success.
std::unique_ptr<ReadingSource> NutSourceFor(const Options& options, std::string& name, int& exitCode)
{
    exitCode = 2;
    std::string error;
    const auto address = nutsource::ParseNutAddress(options.Value("--nut"), &error);
    if (!address) {
        Err(error);
        return nullptr;
    }
    nutsource::NutSettings settings;
    settings.address = *address;
    // With no --nut-tls, "optional" is parsed.
    const auto tls = nutsource::ParseTlsMode(options.Value("--nut-tls", "optional"));
    if (!tls) {
        Err("--nut-tls takes required, optional or off, not '" + options.Value("--nut-tls") + "'");
        return nullptr;
    }
    settings.tls = *tls;
    // Both or neither: a login needs the user and the password file together.
    if (options.Has("--nut-user") != options.Has("--nut-password-file")) {
        Err("--nut-user and --nut-password-file go together: a login needs both");
        return nullptr;
    }
    if (options.Has("--nut-user")) {
        settings.user = options.Value("--nut-user");
        if (!nutsource::SafeNutWord(settings.user)) {
            Err("--nut-user must not be empty or hold control characters");
            return nullptr;
        }
        const auto password = nutsource::ReadPasswordFile(options.Value("--nut-password-file"), &error);
        if (!password || !nutsource::SafeNutWord(*password)) {
            Err(password ? "the password must not hold control characters" : error);
            return nullptr;
        }
        settings.password = *password;
    }
    if (options.Has("--nut-ca")) {
        settings.caFile = QString::fromStdString(options.Value("--nut-ca"));
        // Read through fully only by the TLS library, once the server offers STARTTLS; a file
        // that plainly holds no certificate is said now, not at the first connection.
        QFile ca(settings.caFile);
        if (!ca.open(QIODevice::ReadOnly) || !ca.readAll().contains("-----BEGIN CERTIFICATE-----")) {
            Err("--nut-ca " + options.Value("--nut-ca") + ": no PEM certificate in it");
            return nullptr;
        }
        // Checked after the file, so a file without a certificate is reported first.
        if (settings.tls == nutsource::TlsMode::Off) {
            Err("--nut-ca is of no use with --nut-tls off");
            return nullptr;
        }
    }
    auto source = nutsource::LoadNutSource(settings, &error);
    if (!source) {
        Err(error);
        exitCode = 1;
        return nullptr;
    }
    exitCode = 0;
    name = address->Name();
    return source;
}

}  // namespace

// The refusals come in a fixed order: nut excludes the other sources, nut-only flags need nut,
// then the poll period, then port against simulate. The poll period is judged only for serial and
// simulated sources. A simulator's pseudo-terminal becomes the device, so it is read through the
// same SerialPortSource as a real port. Without either flag, kDefaultPort is opened.
SourceChoice ChooseSource(const Options& options, int pollMs)
{
    SourceChoice choice;
    if (options.Has("--nut")) {
        if (options.Has("--port") || options.Has("--simulate")) {
            Err("--nut excludes --port and --simulate: one source of readings at a time");
            choice.exitCode = 2;
            return choice;
        }
        choice.source = NutSourceFor(options, choice.nutName, choice.exitCode);
        return choice;
    }
    for (const char* flag : {"--nut-user", "--nut-password-file", "--nut-tls", "--nut-ca"})
        if (options.Has(flag)) {
            Err(std::string(flag) + " needs --nut UPS@HOST[:PORT]");
            choice.exitCode = 2;
            return choice;
        }
    if (const std::string refused = RefusedPollPeriod(options); !refused.empty()) {
        Err(refused);
        choice.exitCode = 2;
        return choice;
    }
    std::string device = options.Value("--port", kDefaultPort);
    if (options.Has("--simulate")) {
        if (options.Has("--port")) {
            Err("--port and --simulate exclude each other");
            choice.exitCode = 2;
            return choice;
        }
        choice.simulator = StartSimulator(options, pollMs);
        if (!choice.simulator) {
            choice.exitCode = 1;
            return choice;
        }
        device = choice.simulator->DevicePath().toStdString();
    }
    choice.source = std::make_unique<SerialPortSource>(QString::fromStdString(device));
    return choice;
}

namespace {
// Set only when PrepareHeadlessProcess itself set QT_NO_GLIB, so FinishHeadlessPreparation never
// removes a user's own value.
bool g_setPlainLoop = false;
}  // namespace

void PrepareHeadlessProcess()
{
    // GLib's main loop writes to its wake-up descriptor at every change of what it polls, and
    // the serial port changes that twice a reply; Qt's own loop does neither, for the same
    // events. A user's choice of loop stands.
    if (!std::getenv("QT_NO_GLIB")) {
        ::setenv("QT_NO_GLIB", "1", 1);
        g_setPlainLoop = true;
    }
    // Each poll frees a few buffers at the top of the heap; handing those pages back to the
    // system at once only has them faulted in again two seconds later. The peak is unchanged.
    ::mallopt(M_TRIM_THRESHOLD, 1 << 20);
}

void FinishHeadlessPreparation()
{
    if (g_setPlainLoop)
        ::unsetenv("QT_NO_GLIB");
}

namespace {

// SIGINT and SIGTERM end the event loop, for as long as this lives.
class QuitOnSignals {
public:
    QuitOnSignals()
    {
        // If socketpair fails, nothing is installed and Ready answers false; the callers then
        // return 1.
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
            return;
        notifier_ = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [] { QCoreApplication::quit(); });
        struct sigaction action {};
        action.sa_handler = OnSignal;
        // With an empty mask, no other signal is blocked while the handler runs.
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
    }
    ~QuitOnSignals()
    {
        if (!notifier_)
            return;
        // Handlers return to their defaults before the pair is closed, so a late signal cannot
        // write to a closed descriptor.
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        notifier_.reset();
        ::close(g_signalPipe[0]);
        ::close(g_signalPipe[1]);
    }
    bool Ready() const { return notifier_ != nullptr; }

private:
    std::unique_ptr<QSocketNotifier> notifier_;
};

void SayWhoItIs(const Options& options)
{
    // A line is printed only when IdentityText returns something; the name falls back to "ups".
    if (const std::string who = IdentityText({options.Value("--ups-name", "ups"), options.Value("--ups-mfr"),
                                              options.Value("--ups-model"), options.Value("--ups-serial"),
                                              options.Value("--ups-location")});
        !who.empty())
        Err("UPS " + options.Value("--ups-name", "ups") + ": " + who);
}

int RunOne(const Options& options, const AttachHook& attach)
{
    // Both periods default to MonitorDriver::kDefaultPeriodMs. The poll period also decides the
    // simulator's pacing.
    const int pollMs = options.Milliseconds("--poll-ms", MonitorDriver::kDefaultPeriodMs);
    const int refreshMs = options.Milliseconds("--refresh-ms", MonitorDriver::kDefaultPeriodMs);
    const bool json = options.Has("--json");

    SourceChoice choice = ChooseSource(options, pollMs);
    // Without a source, returns the code ChooseSource chose: 2 for settings faults, 1 for
    // failures.
    if (!choice.source)
        return choice.exitCode;
    if (choice.simulator)
        Err("the UPS is simulated (pseudo-terminal " + choice.simulator->DevicePath().toStdString() +
            "), no real UPS is watched");
    SayWhoItIs(options);

    MonitorDriver driver(std::move(choice.source), pollMs, refreshMs);
    MonitorCore& core = driver.Core();
    SystemWallClock wallClock;
    // The panel's three requests go straight to this UPS's core.
    OperatorPanel panel(wallClock, {[&core] { core.RequestSilence(); },
                                    [&core] { core.RequestShutdown(); },
                                    [&core] { core.RequestPowerOn(); }});
    ShutdownCheckTimer timer3(panel);
    CoreListener listener;
    listener.logLine = [json](const std::string& line) {
        Out(json ? JsonLogLine(line) : StripLineEnd(line));
    };
    listener.commandDropped = [](uint8_t byte, const std::string& reason) {
        Err(std::string(CommandName(byte)) + " command not sent: " + reason);
    };
    listener.commandRefused = [](uint8_t byte, const std::string& reason) {
        Err(std::string(CommandName(byte)) + " command refused: " + reason);
    };
    listener.linkNotice = [](const std::string& message) { Err(message); };
    // On each refresh, the UPS's off state goes to the panel, then timer3.Follow runs, as it does
    // after each operator line and schedule request.
    listener.refreshed = [&core, &panel, &timer3, json] {
        if (json)
            Out(JsonRefresh(core.Displays(), core.View()));
        panel.NoteStatus(quorvel::FromBool16(core.Status().UpsOff));
        timer3.Follow();
    };
    core.setListener(listener);

    // Made after the listener and before the driver starts, so a failure here returns before any
    // poll.
    QuitOnSignals quitOnSignals;
    if (!quitOnSignals.Ready()) {
        Err("cannot set up signal handling");
        return 1;
    }

    CommandContext context{core, panel, [] { QCoreApplication::quit(); },
                           [](const std::string& s) { Err(s); }};
    StdinReader reader(
        [&context, &timer3](const std::string& line) {
            if (auto error = RunOperatorLine(line, context))
                Err(*error);
            timer3.Follow();
        },
        [] {
            Err("an input line of more than " + std::to_string(StdinReader::kLongestLine) +
                " characters is not a command; ignored");
        });

    driver.Start();
    // The driver starts before attach, which receives it running. A refused attach returns 1, and
    // the locals are destroyed in reverse order.
    if (attach && !attach(driver, options))
        return 1;
    // The network faces' timed shutdowns go through the same panel as the operator's lines.
    UpsBoard::Of(driver).SetScheduleHandler([&panel, &timer3](const ScheduleRequest& request) {
        ScheduleOutcome outcome = RunScheduleRequest(request, panel);
        timer3.Follow();
        return outcome;
    });
    // What the host shutdown policy will do and when, whenever that changes.
    if (auto* policy = policy::FindHostShutdown(driver); policy && json) {
        const auto show = [policy] { Out(JsonObjectLine(policy->StatusJson())); };
        QObject::connect(policy, &policy::HostShutdownAttachment::Changed, show);
        show();
    }
    return QCoreApplication::exec();
}

// One UPS of several: its own source, driver, poll and refresh timers, operator panel and
// timed shutdown. A silent UPS delays nobody: every source reads without blocking, each on
// its own timers, in one event loop.
struct OneOfSeveral {
    std::string name;
    std::unique_ptr<upssim::SimulatorLine> simulator;
    // Each object is held by unique_ptr so its address stays fixed; the lambdas below capture the
    // core, the panel and `self` by address.
    std::unique_ptr<MonitorDriver> driver;
    std::unique_ptr<OperatorPanel> panel;
    std::unique_ptr<ShutdownCheckTimer> timer3;
    std::unique_ptr<CommandContext> context;
};

int RunSeveral(const Options& options, const std::vector<UpsSettings>& list, const RoomAttachHook& attach)
{
    const bool json = options.Has("--json");
    SystemWallClock wallClock;
    std::vector<std::unique_ptr<OneOfSeveral>> all;
    for (const UpsSettings& ups : list) {
        const int pollMs = ups.options.Milliseconds("--poll-ms", MonitorDriver::kDefaultPeriodMs);
        const int refreshMs = ups.options.Milliseconds("--refresh-ms", MonitorDriver::kDefaultPeriodMs);
        // Every UPS's source is chosen before any driver starts. The first failure returns its
        // exit code, with nothing started.
        SourceChoice choice = ChooseSource(ups.options, pollMs);
        if (!choice.source) {
            Err("UPS " + ups.name + " cannot be watched (above); nothing started");
            return choice.exitCode;
        }
        auto one = std::make_unique<OneOfSeveral>();
        one->name = ups.name;
        if (choice.simulator)
            Err("UPS " + ups.name + " is simulated (pseudo-terminal " +
                choice.simulator->DevicePath().toStdString() + "), no real UPS is watched");
        SayWhoItIs(ups.options);
        one->simulator = std::move(choice.simulator);
        one->driver = std::make_unique<MonitorDriver>(std::move(choice.source), pollMs, refreshMs);
        MonitorCore& core = one->driver->Core();
        one->panel = std::make_unique<OperatorPanel>(
            wallClock, CommandRequests{[&core] { core.RequestSilence(); }, [&core] { core.RequestShutdown(); },
                                       [&core] { core.RequestPowerOn(); }});
        one->timer3 = std::make_unique<ShutdownCheckTimer>(*one->panel);
        const std::string name = ups.name;
        const std::string tag = "UPS " + name + ": ";
        // Stays valid after `one` moves into `all`, because the OneOfSeveral lives on the heap.
        OneOfSeveral* self = one.get();
        CoreListener listener;
        listener.logLine = [json, name](const std::string& line) {
            Out(json ? JsonLogLine(line, name) : NamedLine(name, StripLineEnd(line)));
        };
        listener.commandDropped = [tag](uint8_t byte, const std::string& reason) {
            Err(tag + std::string(CommandName(byte)) + " command not sent: " + reason);
        };
        listener.commandRefused = [tag](uint8_t byte, const std::string& reason) {
            Err(tag + std::string(CommandName(byte)) + " command refused: " + reason);
        };
        listener.linkNotice = [tag](const std::string& message) { Err(tag + message); };
        listener.refreshed = [self, json, name] {
            MonitorCore& c = self->driver->Core();
            if (json)
                Out(JsonRefresh(c.Displays(), c.View(), name));
            self->panel->NoteStatus(quorvel::FromBool16(c.Status().UpsOff));
            self->timer3->Follow();
        };
        core.setListener(listener);
        // Each UPS's context prefixes its errors with the UPS's name. A quit from any context ends
        // the one shared loop.
        one->context = std::make_unique<CommandContext>(CommandContext{
            core, *one->panel, [] { QCoreApplication::quit(); }, [tag](const std::string& s) { Err(tag + s); }});
        all.push_back(std::move(one));
    }

    QuitOnSignals quitOnSignals;
    if (!quitOnSignals.Ready()) {
        Err("cannot set up signal handling");
        return 1;
    }
    std::string names;
    for (const auto& one : all)
        names += (names.empty() ? "" : ", ") + one->name;
    // A command for a UPS names it first: switching the wrong UPS off cannot be undone.
    StdinReader reader(
        [&all, &names](const std::string& line) {
            const std::string_view text = line;
            // Example: "left shutdown now" gives first = "left" and rest = " shutdown now", which
            // goes with its leading blank to left's context. A line of only blanks is ignored.
            const size_t start = text.find_first_not_of(" \t");
            if (start == std::string_view::npos)
                return;
            const size_t end = text.find_first_of(" \t", start);
            const std::string first(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
            // "quit" ends the loop only when nothing but blanks or CR follows it. "quit x" goes on
            // to the name search, so a UPS named quit is still reachable.
            if (first == "quit" && text.find_first_not_of(" \t\r", start + 4) == std::string_view::npos) {
                QCoreApplication::quit();
                return;
            }
            // Names are matched exactly; the first match runs the command.
            for (auto& one : all) {
                if (one->name != first)
                    continue;
                const std::string_view rest = end == std::string_view::npos ? std::string_view() : text.substr(end);
                if (auto error = RunOperatorLine(rest, *one->context))
                    Err("UPS " + one->name + ": " + *error);
                one->timer3->Follow();
                return;
            }
            Err("with several UPSes a command names its UPS first (NAME silence, NAME shutdown now, ...), "
                "or is quit; the UPSes: " + names);
        },
        [] {
            Err("an input line of more than " + std::to_string(StdinReader::kLongestLine) +
                " characters is not a command; ignored");
        });

    // Every driver starts before attach, which receives them all at once.
    std::vector<MonitorDriver*> drivers;
    for (auto& one : all) {
        one->driver->Start();
        drivers.push_back(one->driver.get());
    }
    if (attach && !attach(drivers, options))
        return 1;
    for (auto& one : all) {
        OneOfSeveral* self = one.get();
        // Captures `self`, not the loop variable; the unique_ptr in `all` keeps it alive until
        // all.clear().
        UpsBoard::Of(*one->driver).SetScheduleHandler([self](const ScheduleRequest& request) {
            ScheduleOutcome outcome = RunScheduleRequest(request, *self->panel);
            self->timer3->Follow();
            return outcome;
        });
        if (auto* policy = policy::FindHostShutdown(*one->driver); policy && json) {
            const auto show = [policy, name = one->name] { Out(JsonObjectLine(policy->StatusJson(), name)); };
            QObject::connect(policy, &policy::HostShutdownAttachment::Changed, show);
            show();
        }
    }
    const int code = QCoreApplication::exec();
    // The features hang off the drivers and may reach any UPS's core: stop every poll before
    // the first driver goes.
    for (auto& one : all)
        one->driver->Stop();
    // Destroyed here, after every driver has stopped and before the reader and signal handling go
    // at return.
    all.clear();
    return code;
}

}  // namespace

int RunHeadless(const Options& options, const AttachHook& attach, const RoomAttachHook& several)
{
    // UpsList's error exits with 2.
    auto listed = UpsList(options);
    if (auto* error = std::get_if<std::string>(&listed)) {
        Err(*error);
        return 2;
    }
    std::vector<UpsSettings>& list = std::get<std::vector<UpsSettings>>(listed);
    if (list.size() > 1)
        return RunSeveral(options, list, several);
    // A single entry runs alone, and the min-supplies check below applies only on this path.
    Options& one = list.front().options;
    // The host shutdown protects a computer this UPS feeds; the settings say it feeds none.
    if (MinSupplies(one) == 0 && one.Has("--host-shutdown-cmd")) {
        Err("min-supplies = 0: no UPS feeds this computer as far as the settings say, so the host shutdown never runs");
        one.Erase("--host-shutdown-cmd");
    }
    return RunOne(one, attach);
}

}  // namespace kestrin
