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
#include "core/monitor_driver.h"
#include "headless_output.h"
#include "operator_commands.h"
#include "policy_attach.h"
#include "poll_period.h"
#include "protocol/commands.h"
#include "scenario.h"
#include "simulator_line.h"
#include "sources/nut/nut_source_loader.h"
#include "sources/nut/nut_wire.h"
#include "sources/serial/serial_port_source.h"

namespace kestrin {

namespace {

int g_signalPipe[2] = {-1, -1};

void OnSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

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
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (n <= 0) {
            notifier_->setEnabled(false);
            if (!pending_.empty() || overlong_)
                EndLine(std::exchange(pending_, {}));
            return;
        }
        pending_.append(buffer, static_cast<size_t>(n));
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
    const auto tls = nutsource::ParseTlsMode(options.Value("--nut-tls", "optional"));
    if (!tls) {
        Err("--nut-tls takes required, optional or off, not '" + options.Value("--nut-tls") + "'");
        return nullptr;
    }
    settings.tls = *tls;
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

int RunHeadless(const Options& options, const AttachHook& attach)
{
    const int pollMs = options.Milliseconds("--poll-ms", MonitorDriver::kDefaultPeriodMs);
    const int refreshMs = options.Milliseconds("--refresh-ms", MonitorDriver::kDefaultPeriodMs);
    const bool json = options.Has("--json");

    SourceChoice choice = ChooseSource(options, pollMs);
    if (!choice.source)
        return choice.exitCode;
    if (choice.simulator)
        Err("the UPS is simulated (pseudo-terminal " + choice.simulator->DevicePath().toStdString() +
            "), no real UPS is watched");

    MonitorDriver driver(std::move(choice.source), pollMs, refreshMs);
    MonitorCore& core = driver.Core();
    SystemWallClock wallClock;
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
    listener.refreshed = [&core, &panel, &timer3, json] {
        if (json)
            Out(JsonRefresh(core.Displays(), core.View()));
        panel.NoteStatus(quorvel::FromBool16(core.Status().UpsOff));
        timer3.Follow();
    };
    core.setListener(listener);

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0) {
        Err("cannot set up signal handling");
        return 1;
    }
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, [] { QCoreApplication::quit(); });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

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
    if (attach && !attach(driver, options))
        return 1;
    // What the host shutdown policy will do and when, whenever that changes.
    if (auto* policy = policy::FindHostShutdown(driver); policy && json) {
        const auto show = [policy] { Out(JsonObjectLine(policy->StatusJson())); };
        QObject::connect(policy, &policy::HostShutdownAttachment::Changed, show);
        show();
    }
    const int code = QCoreApplication::exec();

    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    ::close(g_signalPipe[0]);
    ::close(g_signalPipe[1]);
    return code;
}

}  // namespace kestrin
