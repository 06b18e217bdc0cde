// The NUT source against real servers on loopback: Kestrin's own (a second kestrin process on
// the simulator) and Debian's upsd with dummy-ups playing a definition file the test edits.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTimer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <map>
#include <set>
#include <signal.h>
#include <unistd.h>

#include "commands/operator_panel.h"
#include "core/monitor_driver.h"
#include "core/update_log.h"
#include "scenario.h"
#include "simulator_line.h"
#include "sources/nut/nut_source.h"
#include "sources/serial/serial_port_source.h"
#include "window/form1.h"
#include "window/readout_host.h"
#include "window/song_fonts.h"

namespace kestrin::nutsource {
namespace {

// Poll and refresh period for every watcher and for the Kestrin server processes the tests start.
constexpr int kPollMs = 200;

// Lets the system pick a free loopback port; the listener closes when probe goes out of scope, so
// a server started later can bind the port.
quint16 FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// True once something accepts a TCP connection on the loopback port within 200 ms; used to wait
// until a server is listening.
bool PortAnswers(quint16 port)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    return s.waitForConnected(200);
}

// The permissions are set right after opening and before any write, so an owner-only file never
// holds its text while others can read it. ASSERT_TRUE here returns only from this helper, not
// from the calling test.
void WriteFile(const QString& path, const QByteArray& text, bool ownerOnly = false)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    if (ownerOnly)
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(text);
}

// Strips the first 19 characters and the last 2 of a logged line; a 30-character line keeps
// characters 19 to 27.
std::string Message(const std::string& line) { return line.substr(19, line.size() - 21); }

// One monitor on a source, as a front end sees it.
struct Watcher {
    // The listener is set before driver.Start, so nothing from the first poll is missed; each
    // callback only records what it gets.
    explicit Watcher(std::unique_ptr<ReadingSource> source) : driver(std::move(source), kPollMs, kPollMs)
    {
        CoreListener l;
        l.logLine = [this](const std::string& line) { logged.push_back(Message(line)); };
        l.linkNotice = [this](const std::string& m) { notices.push_back(m); };
        l.commandRefused = [this](uint8_t b, const std::string& why) { refused.emplace_back(b, why); };
        l.commandDropped = [this](uint8_t b, const std::string& why) { dropped.emplace_back(b, why); };
        l.refreshed = [this] { ++refreshes; };
        Core().setListener(l);
        driver.Start();
    }
    MonitorCore& Core() { return driver.Core(); }
    // The communication state as the core reports it, with the 16-bit flag read as bool.
    bool CommOk() { return quorvel::FromBool16(Core().Status().Status.CommOk); }
    bool Noticed(const std::string& part) const
    {
        for (const std::string& n : notices)
            if (n.find(part) != std::string::npos)
                return true;
        return false;
    }
    // The last logged state of each condition: what the log tells a reader now.
    std::map<int, bool> LogStory() const
    {
        // Later messages overwrite earlier ones for the same condition, so a condition that failed
        // and then recovered shows as normal. Lines for which ClassifyLogMessage gives nothing are
        // skipped.
        std::map<int, bool> story;
        for (const std::string& m : logged)
            if (auto change = ClassifyLogMessage(m))
                story[change->condition] = change->normal;
        return story;
    }

    MonitorDriver driver;
    std::vector<std::string> logged;
    std::vector<std::string> notices;
    std::vector<std::pair<uint8_t, std::string>> refused;
    std::vector<std::pair<uint8_t, std::string>> dropped;
    int refreshes = 0;
};

// Dereferences the parsed address without a check, so callers must pass addresses in the valid
// form.
std::unique_ptr<NutSource> Source(const std::string& address, TlsMode tls, const std::string& user = {},
                                  const std::string& password = {})
{
    NutSettings settings;
    settings.address = *ParseNutAddress(address, nullptr);
    settings.tls = tls;
    settings.user = user;
    settings.password = password;
    return std::make_unique<NutSource>(settings);
}

bool WaitFor(const std::function<bool()>& condition, int ms = 10000)
{
    // qWaitFor keeps processing events while it waits, so sources, timers and sockets keep
    // running; it gives false if the condition has not held after ms.
    return QTest::qWaitFor(condition, ms);
}

// Until the watcher has refreshed `n` more times: once, and what it logs has caught up with what
// it shows; a few, and it has had the time to do again what it must not.
bool WaitForRefreshes(const Watcher& w, int n = 1)
{
    // Counts from the refreshes seen at the call. The timeout grows by one poll period per refresh
    // asked for: 3 refreshes allow 5600 ms.
    const int target = w.refreshes + n;
    return WaitFor([&] { return w.refreshes >= target; }, 5000 + n * kPollMs);
}

// The window shows the same thing from both sources, except what the NUT server has no
// variable for.
void ExpectSameScreen(Watcher& serial, Watcher& nut, const char* when)
{
    // Controls the server has no variable for. The NUT side must mark exactly these absent, and
    // they are left out of the text comparison.
    const std::set<std::string> lacking = {"Text2", "Text4", "Text15", "Text16", "Text17"};
    const DisplayValues& s = serial.Core().Displays();
    const DisplayValues& n = nut.Core().Displays();
    EXPECT_EQ(std::set<std::string>(n.absent.begin(), n.absent.end()), lacking) << when;
    for (const auto& [name, text] : s.texts) {
        if (!lacking.count(name)) {
            EXPECT_EQ(n.Text(name), text) << name << " " << when;
        }
    }
    // Readouts are compared for every name the serial side has, with no exceptions.
    for (const auto& [name, value] : s.readouts)
        EXPECT_EQ(n.Readout(name), value) << name << " " << when;
    EXPECT_EQ(n.Bar("ProcBar2"), s.Bar("ProcBar2")) << when;
    EXPECT_EQ(Indicators(nut.Core().View()), Indicators(serial.Core().View())) << when;
    EXPECT_EQ(Captions(nut.Core().View()), Captions(serial.Core().View())) << when;
    EXPECT_EQ(nut.Core().View().Picture14, serial.Core().View().Picture14) << when;
    // Both logs must end in the same state for each condition, even if their sequences of lines
    // differ.
    EXPECT_EQ(nut.LogStory(), serial.LogStory()) << when;
}

class Process {
public:
    // Output and errors share one channel, so Output shows both.
    Process(const QString& program, const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
    {
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(program, args);
        process_.waitForStarted(5000);
    }
    ~Process() { Stop(); }
    // Asks the process to end and kills it if it has not ended within 5 s; a process that is not
    // running is left alone.
    void Stop()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    QString Output() { return QString::fromUtf8(process_.readAll()); }
    // Sends a POSIX signal to the child's pid; the tests use it for SIGSTOP and SIGCONT.
    void Signal(int signal) { ::kill(static_cast<pid_t>(process_.processId()), signal); }
    bool Running() const { return process_.state() == QProcess::Running; }

private:
    QProcess process_;
};

// The kestrin program under the build folder named by KESTRIN_BUILD_DIR.
QString Kestrin()
{
    return qEnvironmentVariable("KESTRIN_BUILD_DIR") + QStringLiteral("/monitor/kestrin");
}

TEST(NutSourceFlags, WrongOrUnsafeSettingsStopTheProgramAndSayWhy)
{
    QTemporaryDir dir;
    const QString shared = dir.filePath("shared-pw"), own = dir.filePath("own-pw");
    WriteFile(shared, "pw\n");
    // Group read makes this file fail the owner-only rule; own stays owner read and write.
    QFile::setPermissions(shared, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    WriteFile(own, "pw\n", true);
    // Each bad command line must make a headless kestrin exit with code 2 and print a message
    // containing the expected text.
    const struct {
        QStringList args;
        const char* says;
    } cases[] = {
        {{"--nut", "ups@127.0.0.1", "--port", "/dev/ttyS0"}, "--nut excludes --port and --simulate"},
        {{"--nut", "ups@127.0.0.1", "--simulate"}, "--nut excludes --port and --simulate"},
        {{"--nut", "127.0.0.1"}, "UPS@HOST[:PORT]"},
        {{"--nut", "ups@127.0.0.1", "--nut-tls", "maybe"}, "required, optional or off"},
        {{"--nut", "ups@127.0.0.1", "--nut-user", "op"}, "go together"},
        {{"--nut", "ups@127.0.0.1", "--nut-user", "op", "--nut-password-file", shared}, "readable or writable by others"},
        {{"--nut", "ups@127.0.0.1", "--nut-ca", own}, "no PEM certificate"},
        {{"--nut-user", "op", "--nut-password-file", own}, "needs --nut"},
    };
    for (const auto& c : cases) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // XDG_STATE_HOME points into the temporary folder, so no run writes state outside it.
        env.insert("XDG_STATE_HOME", dir.filePath("state"));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(Kestrin(), QStringList{"--headless"} + c.args);
        ASSERT_TRUE(p.waitForFinished(20000)) << c.args.join(' ').toStdString();
        const std::string out = p.readAll().toStdString();
        EXPECT_EQ(p.exitCode(), 2) << c.args.join(' ').toStdString() << "\n" << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.args.join(' ').toStdString() << "\n" << out;
    }
}

TEST(NutSourceOnKestrin, ShowsWhatTheSerialSourceShowsAndCarriesCommandsToTheUps)
{
    QTemporaryDir dir;
    // Mains fail and the battery runs low a few seconds in, on both simulated UPSes alike.
    const char* scenario = "0 set Vi1 231\n0 set Io2 57\n0 set BattAh 65\n6 mains fail\n8 battery low\n";
    WriteFile(dir.filePath("day.scenario"), scenario);

    // A user who may switch the UPS off and on, but not silence it.
    QProcess hash;
    // --hash-password reads the user, the allowed commands and then the password twice from
    // standard input, into the users file the server is later given.
    hash.start(Kestrin(), {"--hash-password", "--nut-users", dir.filePath("users")});
    hash.write("op\nload.off,load.on\nop-pass\nop-pass\n");
    hash.closeWriteChannel();
    ASSERT_TRUE(hash.waitForFinished(20000) && hash.exitCode() == 0) << hash.readAll().toStdString();

    const quint16 port = FreePort();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_STATE_HOME", dir.filePath("state"));
    // The server runs the scenario on its simulator and offers it over NUT on the free port,
    // polling at the test's rate.
    Process server(Kestrin(), {"--headless", "--simulate", dir.filePath("day.scenario"), "--nut-listen",
                               QStringLiteral("127.0.0.1:%1").arg(port), "--nut-users", dir.filePath("users"),
                               "--poll-ms", QString::number(kPollMs), "--refresh-ms", QString::number(kPollMs)},
                   env);
    // The same scenario drives the local simulator, so the serial watcher and the server's UPS
    // follow the same script on the same timeline.
    auto parsed = upssim::ParseScenario(scenario);
    upssim::SimulatorLine line(std::get<upssim::Scenario>(parsed));
    QString error;
    ASSERT_TRUE(line.OpenPseudoTerminal(error)) << error.toStdString();
    // The serial watcher reads the local simulator through a pseudo-terminal.
    Watcher serial(std::make_unique<SerialPortSource>(line.DevicePath()));
    ASSERT_TRUE(WaitFor([&] { return PortAnswers(port); })) << server.Output().toStdString();

    const std::string address = "ups@127.0.0.1:" + std::to_string(port);
    // TLS is off, and under Off the password is sent anyway.
    Watcher nut(Source(address, TlsMode::Off, "op", "op-pass"));
    // The NUT source's name is the address text as given.
    EXPECT_EQ(nut.driver.Source().Name(), address);

    // Healthy means communication up, the second input phase at the scenario's 231, Picture3
    // green, and at least one line logged.
    const auto healthy = [](Watcher& w) {
        return w.CommOk() && w.Core().Displays().Text("Text7") == "231" &&
               w.Core().View().Picture3 == Indicator::Green && !w.logged.empty();
    };
    ASSERT_TRUE(WaitFor([&] { return healthy(serial) && healthy(nut); }, 5000));
    // One more refresh on each side, so both logs have caught up with what is shown before they
    // are compared.
    ASSERT_TRUE(WaitForRefreshes(serial) && WaitForRefreshes(nut));
    ExpectSameScreen(serial, nut, "healthy");

    // The scenario's mains failure at 6 s and battery low at 8 s must turn Picture3 and Picture5
    // red on both sides.
    const auto lowOnBattery = [](Watcher& w) {
        return w.Core().View().Picture3 == Indicator::Red && w.Core().View().Picture5 == Indicator::Red;
    };
    ASSERT_TRUE(WaitFor([&] { return lowOnBattery(serial) && lowOnBattery(nut); }, 15000));
    ASSERT_TRUE(WaitForRefreshes(serial) && WaitForRefreshes(nut));
    ExpectSameScreen(serial, nut, "on battery, low");

    // The UPS switches off and on again through the server; the log says so as it would on
    // the serial line. The server's own monitor sees its UPS go off: the command reached the
    // UPS, not only the server.
    QString serverLog;
    nut.Core().RequestShutdown();
    ASSERT_TRUE(WaitFor([&] {
        // readAll takes only what is new, so the output is gathered across checks.
        serverLog += server.Output();
        return quorvel::FromBool16(nut.Core().Status().UpsOff) && serverLog.contains("UPS已关机");
    })) << serverLog.toStdString();
    // On again, as the server tells it over a working link (a lost link clears the status too).
    nut.Core().RequestPowerOn();
    ASSERT_TRUE(WaitFor([&] { return nut.CommOk() && !quorvel::FromBool16(nut.Core().Status().UpsOff); }));
    // The power-off line, with its two leading spaces, stays in the watcher's log after power
    // returns.
    EXPECT_NE(std::find(nut.logged.begin(), nut.logged.end(), "  UPS已关机"), nut.logged.end());

    // Silencing is not among this user's rights: the server's refusal reaches the operator.
    nut.Core().RequestSilence();
    ASSERT_TRUE(WaitFor([&] { return !nut.refused.empty(); }));
    // The refusal carries the command byte, and its reason names the NUT command beeper.mute.
    EXPECT_EQ(nut.refused[0].first, static_cast<uint8_t>(Command::Silence));
    EXPECT_NE(nut.refused[0].second.find("refused beeper.mute: "), std::string::npos) << nut.refused[0].second;
    // A refusal by the server is not also counted as a dropped request.
    EXPECT_TRUE(nut.dropped.empty());
}

TEST(NutSourceOnKestrin, StartTlsChecksTheServersCertificate)
{
    QTemporaryDir dir;
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                              "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                              "subjectAltName=IP:127.0.0.1", "-keyout", dir.filePath("key.pem"), "-out",
                              dir.filePath("cert.pem")});
    if (!openssl.waitForFinished(20000) || openssl.exitCode() != 0)
        GTEST_SKIP() << "needs the openssl program to make a certificate";
    const quint16 port = FreePort();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_STATE_HOME", dir.filePath("state"));
    // Given the certificate and key, the server offers STARTTLS.
    Process server(Kestrin(), {"--headless", "--simulate", "--nut-listen", QStringLiteral("127.0.0.1:%1").arg(port),
                               "--nut-cert", dir.filePath("cert.pem"), "--nut-key", dir.filePath("key.pem"),
                               "--poll-ms", QString::number(kPollMs)},
                   env);
    ASSERT_TRUE(WaitFor([&] { return PortAnswers(port); })) << server.Output().toStdString();
    const std::string address = "ups@127.0.0.1:" + std::to_string(port);

    NutSettings settings;
    settings.address = *ParseNutAddress(address, nullptr);
    settings.tls = TlsMode::Required;
    // The checked client requires TLS and trusts exactly this certificate through caFile.
    settings.caFile = dir.filePath("cert.pem");
    Watcher checked(std::make_unique<NutSource>(settings));
    // Offered but not trusted (not in the system's store): an error even when TLS is optional,
    // never a quiet step back to clear text.
    Watcher unchecked(Source(address, TlsMode::Optional));
    ASSERT_TRUE(WaitFor([&] { return checked.CommOk(); })) << ::testing::PrintToString(checked.notices)
                                                            << server.Output().toStdString();
    ASSERT_TRUE(WaitFor([&] { return unchecked.Noticed("TLS with " + address + " failed"); }))
        << ::testing::PrintToString(unchecked.notices);
    EXPECT_FALSE(unchecked.CommOk());
}

// upsd and dummy-ups in a folder of their own, on a port of their own.
class RealUpsd {
public:
    // Looks for upsd and dummy-ups under /lib/nut; the tests skip when either is missing.
    static bool Available() { return QFile::exists(kUpsd) && QFile::exists(kDummy); }

    explicit RealUpsd(const QTemporaryDir& dir) : dir_(dir), port_(FreePort())
    {
        // The state folder is open to everyone, so the driver and upsd can both write there
        // whatever user they run as.
        QDir(dir.path()).mkpath("state");
        QFile::setPermissions(dir.filePath("state"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                         QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                         QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                         QFileDevice::WriteOther | QFileDevice::ExeOther);
        // The config files are owner-only; the ups section points dummy-ups at the definition file
        // the test rewrites.
        WriteFile(dir.filePath("ups.conf"),
                  QStringLiteral("[ups]\n  driver = dummy-ups\n  port = %1\n  mode = dummy-once\n")
                      .arg(Definition())
                      .toUtf8(),
                  true);
        WriteFile(dir.filePath("upsd.conf"), QStringLiteral("LISTEN 127.0.0.1 %1\n").arg(port_).toUtf8(), true);
        // May switch the load on, not off.
        WriteFile(dir.filePath("upsd.users"), "[admin]\n  password = adminpw\n  instcmds = load.on\n", true);
        WriteFile(dir.filePath("nut.conf"), "MODE=standalone\n", true);
        env_ = QProcessEnvironment::systemEnvironment();
        // NUT_CONFPATH and NUT_STATEPATH make both programs read their configuration from this
        // folder and keep their state in it.
        env_.insert("NUT_CONFPATH", dir.path());
        env_.insert("NUT_STATEPATH", dir.filePath("state"));
    }

    QString Definition() const { return dir_.filePath("ups.dev"); }
    std::string Address() const { return "ups@127.0.0.1:" + std::to_string(port_); }

    void Start()
    {
        StartDriver();
        // The driver starts before upsd; -F keeps each in the foreground, so Process can stop it.
        upsd_ = std::make_unique<Process>(kUpsd, Args({"-F"}), env_);
    }
    void StartDriver()
    {
        // Starts a driver only when none is running, so a Start after StartDriver starts only
        // upsd.
        if (!driver_)
            driver_ = std::make_unique<Process>(kDummy, Args({"-a", "ups", "-F"}), env_);
    }
    void StopDriver() { driver_.reset(); }
    void StopUpsd() { upsd_.reset(); }
    // Valid only once Start has made the upsd process.
    void Signal(int signal) { upsd_->Signal(signal); }
    bool Answers() const { return PortAnswers(port_); }
    QString Output() { return (driver_ ? driver_->Output() : QString()) + (upsd_ ? upsd_->Output() : QString()); }

private:
    // As root, they would switch to the nut user, who cannot read the test's folder.
    static QStringList Args(QStringList args)
    {
        if (::geteuid() == 0)
            args << "-u" << "root";
        return args;
    }
    static constexpr const char* kUpsd = "/lib/nut/upsd";
    static constexpr const char* kDummy = "/lib/nut/dummy-ups";

    // Held by reference, so RealUpsd must not outlive the folder it was given.
    const QTemporaryDir& dir_;
    quint16 port_;
    QProcessEnvironment env_;
    std::unique_ptr<Process> driver_;
    std::unique_ptr<Process> upsd_;
};

QByteArray ThreePhaseDefinition(const char* status)
{
    // Three phases with a distinct number on each, so a mix-up of phases shows; only ups.status
    // changes between steps.
    return QByteArray("ups.status: ") + status +
           "\ninput.phases: 3\noutput.phases: 3\n"
           "input.L1-N.voltage: 221\ninput.L2-N.voltage: 222\ninput.L3-N.voltage: 223\n"
           "input.frequency: 50\n"
           "output.L1-N.voltage: 220\noutput.L2-N.voltage: 219\noutput.L3-N.voltage: 218\n"
           "output.L1.power.percent: 30\noutput.L2.power.percent: 31\noutput.L3.power.percent: 32\n"
           "output.frequency: 50\nbattery.voltage: 400\nbattery.charge: 99\nbattery.capacity: 65\n"
           "ups.power.nominal: 30000\n";
}

TEST(NutSourceOnUpsd, FollowsTheUpsThroughMainsFailureLowBatteryAndTheServerGoingAway)
{
    if (!RealUpsd::Available())
        GTEST_SKIP() << "needs nut-server (upsd, dummy-ups)";
    QTemporaryDir dir;
    RealUpsd upsd(dir);
    WriteFile(upsd.Definition(), ThreePhaseDefinition("OL"));
    upsd.Start();
    ASSERT_TRUE(WaitFor([&] { return upsd.Answers(); })) << upsd.Output().toStdString();

    // upsd here has no certificate: with TLS required that is an error, never clear text.
    Watcher strict(Source(upsd.Address(), TlsMode::Required));
    ASSERT_TRUE(WaitFor([&] { return strict.Noticed("does not offer STARTTLS"); })) << ::testing::PrintToString(strict.notices);
    EXPECT_FALSE(strict.CommOk());

    // Optional TLS goes on in clear text here, and the password goes too because the server is on
    // loopback.
    Watcher nut(Source(upsd.Address(), TlsMode::Optional, "admin", "adminpw"));
    ASSERT_TRUE(WaitFor([&] { return nut.CommOk() && nut.Core().Displays().Text("Text7") == "222"; }))
        << upsd.Output().toStdString();
    ASSERT_TRUE(WaitForRefreshes(nut) && WaitForRefreshes(strict));
    // After both have refreshed, the strict watcher still has no reading.
    EXPECT_FALSE(strict.CommOk()) << "no reading ever came in clear text";
    // A refresh before the first answer logs the unknown state as abnormal, as on a serial
    // line; from the first answer on, the log tells of a healthy UPS, each line once.
    const auto firstAnswer = std::find(nut.logged.begin(), nut.logged.end(), "  通讯正常");
    ASSERT_NE(firstAnswer, nut.logged.end());
    const std::set<std::string> after(firstAnswer, nut.logged.end());
    // A set drops repeats, so equal sizes mean no line occurs twice.
    EXPECT_EQ(after.size(), static_cast<size_t>(nut.logged.end() - firstAnswer)) << "no line twice";
    // Seven conditions, numbered 0 to 6, all ending normal.
    EXPECT_EQ(nut.LogStory(), (std::map<int, bool>{{0, true}, {1, true}, {2, true}, {3, true},
                                                   {4, true}, {5, true}, {6, true}}));
    const DisplayValues& d = nut.Core().Displays();
    // Text5 is 30 from the ups.power.nominal of 30000, Text3 the 65 of battery.capacity, and the
    // 99 of battery.charge fills ProcBar2.
    for (auto [name, text] : {std::pair{"Text6", "221"}, {"Text8", "223"}, {"Text11", "218"}, {"Text20", "32"},
                              {"Text3", "65"}, {"Text5", "30"}, {"Text14", "50"}})
        EXPECT_EQ(d.Text(name), text) << name;
    EXPECT_EQ(d.Bar("ProcBar2"), 99);

    struct Step {
        const char* status;
        std::vector<std::string> lines;
        const char* picture;
    };
    // Each step rewrites ups.status; the log must gain exactly the listed lines, and Picture14
    // must switch to the named image.
    const Step steps[] = {
        {"OB DISCHRG", {"  输入电压异常"}, "InvertBatFull.GIF"},
        {"OB DISCHRG LB", {"  电池电压异常"}, "InvertBatShort.GIF"},
    };
    for (const Step& step : steps) {
        const size_t before = nut.logged.size();
        WriteFile(upsd.Definition(), ThreePhaseDefinition(step.status));
        ASSERT_TRUE(WaitFor([&] { return nut.Core().View().Picture14 == step.picture; }, 15000)) << step.status;
        ASSERT_TRUE(WaitForRefreshes(nut));
        EXPECT_EQ(std::vector<std::string>(nut.logged.begin() + before, nut.logged.end()), step.lines) << step.status;
        // On battery the input frequency shows 0, although input.frequency stays 50 in the file.
        EXPECT_EQ(nut.Core().Displays().Text("Text12"), "0") << "no mains, no input frequency";
    }

    // The admin user may run only load.on, so load.off is refused with ACCESS-DENIED.
    nut.Core().RequestShutdown();
    ASSERT_TRUE(WaitFor([&] { return !nut.refused.empty(); }));
    EXPECT_NE(nut.refused[0].second.find("refused load.off: ACCESS-DENIED"), std::string::npos)
        << nut.refused[0].second;
    // Three more polls, in which a retry would show as a second refusal.
    ASSERT_TRUE(WaitForRefreshes(nut, 3));
    EXPECT_EQ(nut.refused.size(), 1u) << "a refused command is not tried again";

    // The server stays, the UPS's driver goes: the UPS counts as lost, not its last state.
    upsd.StopDriver();
    // Allows one poll, the reply timeout and a second of slack.
    ASSERT_TRUE(WaitFor([&] { return !nut.CommOk(); }, kPollMs + NutSource::kReplyTimeoutMs + 1000));
    // upsd answers DRIVER-NOT-CONNECTED, and the notice carries that word.
    EXPECT_TRUE(nut.Noticed("DRIVER-NOT-CONNECTED")) << ::testing::PrintToString(nut.notices);
    upsd.StartDriver();
    ASSERT_TRUE(WaitFor([&] { return nut.CommOk(); }, 20000)) << upsd.Output().toStdString();

    // Gone: shown within a refresh period and five seconds.
    QElapsedTimer clock;
    clock.start();
    upsd.StopUpsd();
    ASSERT_TRUE(WaitFor([&] { return !nut.CommOk(); }, kPollMs + NutSource::kReplyTimeoutMs + 1000));
    // The loss must show within one poll plus the reply timeout, counted from the stop.
    EXPECT_LE(clock.elapsed(), kPollMs + NutSource::kReplyTimeoutMs);
    ASSERT_TRUE(WaitForRefreshes(nut));
    EXPECT_EQ(nut.logged.back(), "  通讯异常");
    const size_t noticesWhileAway = nut.notices.size();
    // Over 3.5 s, the reconnect attempts at 1 s and 2 s may add one notice at most.
    QTest::qWait(3500);  // retries at 1, 2 s...
    EXPECT_LE(nut.notices.size(), noticesWhileAway + 1) << "a server that stays away is said once";

    // Back: the source finds it again without a restart.
    upsd.Start();
    ASSERT_TRUE(WaitFor([&] { return nut.CommOk(); }, 15000)) << upsd.Output().toStdString();
    ASSERT_TRUE(WaitForRefreshes(nut));
    EXPECT_EQ(nut.logged.back(), "  通讯正常");
    // A notice containing again marks the return.
    EXPECT_TRUE(nut.Noticed("again"));

    // Stopped, it keeps the connection open and answers nothing: lost after the reply time,
    // and the event loop turns all the while.
    int ticks = 0;
    QTimer ticker;
    // A 50 ms ticker counts turns of the event loop while the source waits on a server that keeps
    // the connection but never answers.
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(50);
    clock.restart();
    // SIGSTOP freezes upsd with its connections open, so only the reply timeout can notice.
    upsd.Signal(SIGSTOP);
    ASSERT_TRUE(WaitFor([&] { return !nut.CommOk(); }, kPollMs + NutSource::kReplyTimeoutMs + 1000));
    EXPECT_LE(clock.elapsed(), kPollMs + NutSource::kReplyTimeoutMs + 500) << "timer slack aside";
    // At least half the ticks the elapsed time allows: after 5200 ms, more than 52.
    EXPECT_GT(ticks, static_cast<int>(clock.elapsed() / 50 / 2)) << "the loop kept turning while waiting";
    // The notice states the reply timeout as 5 s.
    EXPECT_TRUE(nut.Noticed("did not answer within 5 s")) << ::testing::PrintToString(nut.notices);
    // A request while the server is away is reported, not kept for later.
    nut.dropped.clear();
    nut.Core().RequestPowerOn();
    // Poll is called directly, so the request is handled now rather than at the next timer tick.
    nut.Core().Poll();
    ASSERT_EQ(nut.dropped.size(), 1u);
    EXPECT_EQ(nut.dropped[0].first, static_cast<uint8_t>(Command::PowerOn));
    // Resumes upsd; a stopped process leaves SIGTERM pending, so Stop would wait out its 5 s and
    // then kill.
    upsd.Signal(SIGCONT);
}

// A server that takes each connection and drops it at once never answered for the UPS, so
// it gets the full back-off, not a fresh start at every accepted connection.
TEST(NutSourceReconnects, BacksOffFromAServerThatDropsEveryConnection)
{
    // A bare TCP server that accepts each connection and aborts it at once.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> accepted;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = server.nextPendingConnection()) {
            // The time of each accept, counted from the start of the test.
            accepted.push_back(clock.elapsed());
            s->abort();
            s->deleteLater();
        }
    });
    Watcher nut(Source("ups@127.0.0.1:" + std::to_string(server.serverPort()), TlsMode::Off));
    ASSERT_TRUE(WaitFor([&] { return accepted.size() >= 4; }, 12000)) << accepted.size();
    // 1 s, then 2 s, then 4 s between attempts, timer slack aside.
    for (size_t i = 1; i < 4; ++i) {
        // Gap i should be kFirstRetryMs doubled i-1 times, giving 1 s, 2 s and 4 s, within 100 ms
        // early or 1 s late.
        const qint64 gap = accepted[i] - accepted[i - 1], wanted = NutSource::kFirstRetryMs << (i - 1);
        EXPECT_GE(gap, wanted - 100) << "attempt " << i;
        EXPECT_LT(gap, wanted + 1000) << "attempt " << i;
    }
    EXPECT_FALSE(nut.CommOk());
}

TEST(NutSourceWindow, NamesTheSourceAndLeavesWhatTheServerLacksBlank)
{
    if (!RealUpsd::Available())
        GTEST_SKIP() << "needs nut-server (upsd, dummy-ups)";
    QTemporaryDir dir;
    RealUpsd upsd(dir);
    // A single-phase UPS with no output frequency.
    WriteFile(upsd.Definition(), "ups.status: OL\ninput.voltage: 230\noutput.voltage: 229\nups.load: 17\n"
                                 "input.frequency: 50\nbattery.charge: 80\n");
    upsd.Start();
    ASSERT_TRUE(WaitFor([&] { return upsd.Answers(); })) << upsd.Output().toStdString();

    InstallSongSubstitutions();
    MonitorDriver driver(Source(upsd.Address(), TlsMode::Off), kPollMs, kPollMs);
    SystemWallClock clock;
    // The panel's three callbacks do nothing.
    OperatorPanel panel(clock, {[] {}, [] {}, [] {}});
    WindowOptions options;
    options.source = QString::fromStdString(upsd.Address());
    options.picturesDir = qEnvironmentVariable("KESTRIN_SOURCE_DIR") + "/monitor/assets/pictures";
    // The readout controls come from the quorvel library in the build folder.
    Form1 form(driver.Core(), panel,
               MakeLibraryReadouts(qEnvironmentVariable("KESTRIN_BUILD_DIR") + "/controls/library/libquorvel.so"),
               options);
    // The form's listener is set before the driver starts, so the first poll reaches the window.
    driver.Core().setListener(form.Listener());
    driver.Start();
    const auto text = [&](const char* name) {
        // Text controls are QLineEdit, so the cast reads what the window displays.
        return static_cast<QLineEdit*>(form.Control(QString::fromLatin1(name)))->text();
    };
    ASSERT_TRUE(WaitFor([&] { return text("Text6") == "230"; })) << upsd.Output().toStdString();

    EXPECT_EQ(form.windowTitle(), "Kestrin - " + options.source);
    auto* source = form.findChild<QLabel*>("StatusSource");
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->text(), options.source);
    EXPECT_EQ(text("Text9"), "229");
    EXPECT_EQ(text("Text18"), "17");
    // Phases B and C, and the values the file lacks, stay empty rather than showing 0.
    for (const char* blank : {"Text7", "Text8", "Text10", "Text11", "Text19", "Text21", "Text2", "Text15"})
        EXPECT_EQ(text(blank), "") << blank << ": phase B, C and what the server lacks stay blank, not 0";
    const auto shown = [&](const char* readout) {
        // A readout counts as shown when it has direct child widgets and none of them is hidden.
        const auto parts = form.Control(QString::fromLatin1(readout))->findChildren<QWidget*>(
            QString(), Qt::FindDirectChildrenOnly);
        return !parts.isEmpty() && std::none_of(parts.begin(), parts.end(), [](QWidget* w) { return w->isHidden(); });
    };
    EXPECT_TRUE(shown("CtlLCD1"));
    // The definition has no output.frequency, so CtlLCD4 stays dark.
    EXPECT_FALSE(shown("CtlLCD4")) << "no output frequency: the readout is dark";
}

TEST(NutSourceHeadless, JsonGivesNullForWhatTheServerLacks)
{
    if (!RealUpsd::Available())
        GTEST_SKIP() << "needs nut-server (upsd, dummy-ups)";
    QTemporaryDir dir;
    RealUpsd upsd(dir);
    WriteFile(upsd.Definition(), "ups.status: OL\ninput.voltage: 230\noutput.voltage: 229\n");
    upsd.Start();
    ASSERT_TRUE(WaitFor([&] { return upsd.Answers(); })) << upsd.Output().toStdString();

    QProcess kestrin;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_STATE_HOME", dir.filePath("state"));
    kestrin.setProcessEnvironment(env);
    // With --json, each line of standard output is one JSON object.
    kestrin.start(Kestrin(), {"--headless", "--json", "--nut", QString::fromStdString(upsd.Address()), "--poll-ms",
                              QString::number(kPollMs), "--refresh-ms", QString::number(kPollMs)});
    QJsonObject refresh;
    ASSERT_TRUE(WaitFor([&] {
        // Reads every complete line and keeps the last refresh with Picture2 green, which passes
        // over refreshes from before the first answer.
        while (kestrin.canReadLine()) {
            const QJsonObject line = QJsonDocument::fromJson(kestrin.readLine()).object();
            if (line["type"] == "refresh" && line["Picture2"] == "green")
                refresh = line;
        }
        return !refresh.isEmpty();
    })) << kestrin.readAllStandardError().toStdString();
    kestrin.terminate();
    kestrin.waitForFinished(5000);

    EXPECT_EQ(refresh["Text6"], "230");
    EXPECT_EQ(refresh["CtlLCD2"], 229);
    // Values with no variable in the definition come out as JSON null, not 0 or an empty string.
    for (const char* lacking : {"Text7", "Text8", "Text3", "Text15", "ProcBar1", "ProcBar2", "CtlLCD4"})
        EXPECT_TRUE(refresh[lacking].isNull()) << lacking;
}

}  // namespace
}  // namespace kestrin::nutsource
