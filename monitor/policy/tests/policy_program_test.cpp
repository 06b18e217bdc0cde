// The kestrin program with the host shutdown policy: the power-race byte on a real
// pseudo-terminal and the simulator, and the policy and notifications driven by scenarios.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>

#include <fcntl.h>
#include <unistd.h>

#include "power_flag.h"
#include "simulator_line.h"

namespace kestrin::policy {
namespace {

QString Program() { return qEnvironmentVariable("KESTRIN_BUILD_DIR") + "/monitor/kestrin"; }

// Turns the event loop until `done`; false at the deadline.
bool WaitUntil(const std::function<bool()>& done, int ms)
{
    QDeadlineTimer deadline(ms);
    // The condition is checked before the deadline, so a condition that already holds returns true
    // at once. Each turn of the event loop lasts at most 20 ms, which bounds how late an expired
    // deadline is noticed.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The caller's STATE_DIRECTORY is dropped so that a run finds only a flag file it is told about.
// With it unset, FlagPath("") gives no path at all, which the "no flag configured anywhere" row
// below depends on.
QProcessEnvironment CleanEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("STATE_DIRECTORY");
    return env;
}

// The exit code of a kestrin run, -1 when it did not exit normally, together with all it wrote to
// standard error.
struct Outcome {
    int code = -1;
    QString errors;
};

Outcome RunKestrin(const QStringList& args)
{
    QProcess p;
    p.setProcessEnvironment(CleanEnvironment());
    p.start(Program(), args);
    // The event loop keeps turning meanwhile, so an in-process simulator can answer.
    QDeadlineTimer deadline(10000);
    while (p.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        p.waitForFinished(20);
        QCoreApplication::processEvents();
    }
    // A crash gives -1, which matches none of the exit codes the tables below expect.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardError())};
}

// A pseudo-terminal whose master side collects every byte the program sends.
class Pty {
public:
    // If opening, granting or unlocking the master fails, slave_ stays empty and Device() returns
    // an empty name. Each test asserts on that before using the terminal.
    Pty()
    {
        // O_NONBLOCK lets Received() drain what is buffered and stop at the first read that finds
        // nothing, instead of waiting for more.
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0)
            slave_ = ::ptsname(master_);
        // Held open so that what was written stays readable after the program closes its side.
        if (!slave_.empty())
            heldSlave_ = ::open(slave_.c_str(), O_RDWR | O_NOCTTY);
    }
    ~Pty()
    {
        if (heldSlave_ >= 0)
            ::close(heldSlave_);
        if (master_ >= 0)
            ::close(master_);
    }
    QString Device() const { return QString::fromStdString(slave_); }
    QByteArray Received()
    {
        QByteArray bytes;
        char buffer[256];
        // Bytes taken by an earlier call are not returned again.
        // SendsNothingWhenTheSettingsNameSeveralUpses relies on this when two runs share one Pty.
        for (ssize_t n; (n = ::read(master_, buffer, sizeof buffer)) > 0;)
            bytes.append(buffer, n);
        return bytes;
    }

private:
    int master_ = -1;
    int heldSlave_ = -1;
    std::string slave_;
};

// Declared ahead because the hook test reads the built hook script before Read is defined further
// down.
QByteArray Read(const QString& path);

// Creates or truncates the file. gtest's ASSERT returns only from this void helper, so a failed
// open ends Put and the calling test goes on with the file unwritten.
void Put(const QString& path, const QByteArray& content)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

// Each row runs kestrin --kill-power against a fresh pseudo-terminal and checks three things: the
// exit code, a phrase of its errors and the exact bytes sent. A valid flag gives 0 and the one
// byte; every refused flag gives 3 and nothing.
TEST(KillPower, SendsOneShutdownByteOnlyForAValidFlagOfThisBoot)
{
    QTemporaryDir dir;
    const QString flag = dir.filePath("killpower");
    const std::string boot = CurrentBootId();
    // When content is none the flag file is removed, and withFlagSetting decides whether
    // --kill-power-flag is passed. The aged row is written kFlagLifetime plus 60 seconds after
    // boot-relative now, past the last second that kPlacements counts as valid.
    const struct {
        const char* name;
        std::optional<QByteArray> content;  // none: no file
        bool withFlagSetting;
        int code;
        QByteArray sent;
        const char* says;
        // 0644 unless a row asks otherwise; it is applied to the file after Put.
        QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    } cases[] = {
        {"a flag the policy left this boot", QByteArray::fromStdString(FlagContent(boot)), true, 0, "\x55",
         "shutdown command sent"},
        {"no flag", std::nullopt, true, 3, "", "no flag at"},
        {"someone else's file", "killpower\n", true, 3, "", "does not hold Kestrin's flag"},
        {"a flag from an earlier boot", QByteArray::fromStdString(FlagContent("2d6c1f0e-old-boot")), true, 3, "",
         "earlier boot"},
        {"no flag configured anywhere", QByteArray::fromStdString(FlagContent(boot)), false, 3, "",
         "no flag file configured"},
        {"a flag of this boot whose shutdown left the host up",
         QByteArray::fromStdString(FlagContent(boot, SinceBoot() - kFlagLifetime - std::chrono::seconds(60))), true, 3,
         "", "the host stayed up"},
        {"a flag anyone in its group could have written", QByteArray::fromStdString(FlagContent(boot)), true, 3, "",
         "is not trusted: it is writable by its group",
         QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new Pty per row, so Received() holds only this run's bytes.
        Pty pty;
        ASSERT_FALSE(pty.Device().isEmpty());
        // Clears the previous row's file, which the no-flag row depends on.
        QFile::remove(flag);
        if (c.content) {
            Put(flag, *c.content);
            // Set explicitly because the mode Put leaves depends on the umask; the group-writable
            // row needs exactly 0660.
            ASSERT_TRUE(QFile::setPermissions(flag, c.mode));
        }
        QStringList args{"--kill-power", "--port", pty.Device()};
        if (c.withFlagSetting)
            args << "--kill-power-flag" << flag;
        const Outcome run = RunKestrin(args);
        EXPECT_EQ(run.code, c.code) << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains(c.says)) << run.errors.toStdString();
        EXPECT_EQ(pty.Received(), c.sent);
    }
}

TEST(KillPower, TheSimulatedUpsSwitchesOffAndAMissingPortIsSaid)
{
    QTemporaryDir dir;
    const QString flag = dir.filePath("killpower");
    Put(flag, QByteArray::fromStdString(FlagContent(CurrentBootId())));
    // The in-process simulator answers only while this process turns its event loop, which both
    // RunKestrin and the wait below do.
    upssim::SimulatorLine line({}, false);
    QString error;
    ASSERT_TRUE(line.OpenPseudoTerminal(error)) << error.toStdString();
    ASSERT_FALSE(line.Simulator().IsOff());
    const Outcome run = RunKestrin({"--kill-power", "--port", line.DevicePath(), "--kill-power-flag", flag});
    EXPECT_EQ(run.code, 0) << run.errors.toStdString();
    // The simulator may act on the byte only after kestrin has exited, hence up to 3 more seconds
    // of event loop.
    QDeadlineTimer deadline(3000);
    while (!line.Simulator().IsOff() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(line.Simulator().IsOff());

    // A port path in the temporary folder that was never created gives exit code 1, distinct from
    // the 3 of a refused flag.
    const Outcome missing = RunKestrin({"--kill-power", "--port", dir.filePath("ttyGone"), "--kill-power-flag", flag});
    EXPECT_EQ(missing.code, 1);
    EXPECT_TRUE(missing.errors.contains("cannot open serial port")) << missing.errors.toStdString();
}

TEST(KillPower, TheShutdownHookActsOnPowerOffAndHaltOnly)
{
    // The hook as built, pointed at this build's program and a settings file of the test's.
    QTemporaryDir dir;
    // Read yields "(missing)" when the hook was not built, so the config= assertion fails and
    // shows that text.
    QString hook = QString::fromUtf8(Read(qEnvironmentVariable("KESTRIN_BUILD_DIR") + "/monitor/policy/kestrin-kill-power"));
    ASSERT_TRUE(hook.contains("config=")) << hook.toStdString();
    // Replaces the whole config= line, up to its end, with the test's settings file. The next line
    // swaps whatever path precedes /kestrin in the exec line for this build's program.
    hook.replace(QRegularExpression("config=[^\n]*"), "config=" + dir.filePath("kestrin.conf"));
    hook.replace(QRegularExpression("exec \\S+/kestrin "), "exec " + Program() + " ");
    const QString script = dir.filePath("hook");
    Put(script, hook.toUtf8());
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // STATE_DIRECTORY is set to dir below, so the hook's run finds this file as its default flag.
    // That default is the first STATE_DIRECTORY entry plus /killpower, as WhereItLives checks.
    Put(dir.filePath("killpower"), QByteArray::fromStdString(FlagContent(CurrentBootId())));
    for (const char* how : {"reboot", "kexec", "poweroff", "halt"}) {
        SCOPED_TRACE(how);
        Pty pty;
        // The settings file is rewritten each turn to name this turn's pseudo-terminal.
        Put(dir.filePath("kestrin.conf"), "port = " + pty.Device().toUtf8() + "\n");
        QProcess p;
        QProcessEnvironment env = CleanEnvironment();
        env.insert("STATE_DIRECTORY", dir.path());
        p.setProcessEnvironment(env);
        p.start(script, {how});
        ASSERT_TRUE(p.waitForFinished(10000));
        // The hook exits 0 for every action. Only poweroff and halt may reach the UPS with the
        // byte; reboot and kexec must send nothing.
        const bool powerOff = std::string(how) == "poweroff" || std::string(how) == "halt";
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        EXPECT_EQ(pty.Received(), powerOff ? QByteArray("\x55") : QByteArray());
    }
}

TEST(KillPower, SendsNothingWhenTheSettingsNameSeveralUpses)
{
    // A valid flag of this boot, as a single-UPS run might have left it: with several UPSes
    // there is no one UPS it could be for.
    QTemporaryDir dir;
    const QString flag = dir.filePath("killpower");
    Put(flag, QByteArray::fromStdString(FlagContent(CurrentBootId())));
    Pty first, second;
    const QString config = dir.filePath("kestrin.conf");
    Put(config, "kill-power-flag = " + flag.toUtf8() + "\n[ups a]\nport = " + first.Device().toUtf8() +
                    "\n[ups b]\nport = " + second.Device().toUtf8() + "\n");
    const Outcome run = RunKestrin({"--kill-power", "--config", config});
    EXPECT_EQ(run.code, 3) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains("nothing sent")) << run.errors.toStdString();
    EXPECT_EQ(first.Received(), QByteArray());
    EXPECT_EQ(second.Received(), QByteArray());

    // One section is one UPS: its own port gets the byte.
    Put(config, "kill-power-flag = " + flag.toUtf8() + "\n[ups a]\nport = " + first.Device().toUtf8() + "\n");
    // The earlier Received calls drained both terminals, so first now holds only the byte of this
    // single-UPS run.
    const Outcome one = RunKestrin({"--kill-power", "--config", config});
    EXPECT_EQ(one.code, 0) << one.errors.toStdString();
    EXPECT_EQ(first.Received(), QByteArray("\x55"));
}

TEST(KillPower, IsNeverASettingOfTheFile)
{
    QTemporaryDir dir;
    const QString config = dir.filePath("kestrin.conf");
    Put(config, "kill-power = yes\n");
    // kill-power is accepted only as an argument. In the settings file it is a bad setting, exit
    // 2, and the message names it.
    const Outcome run = RunKestrin({"--headless", "--config", config});
    EXPECT_EQ(run.code, 2);
    EXPECT_TRUE(run.errors.contains("kill-power")) << run.errors.toStdString();
}

// kestrin --headless --json on a scenario, read line by line.
class Monitor {
public:
    // BuiltIn passes --simulate with the scenario file; OnSerialPort runs ups-sim on that file and
    // passes the device ups-sim prints as --port.
    enum class Ups { BuiltIn, OnSerialPort };

    // The built-in simulator, or ups-sim on a pseudo-terminal that the monitor opens as its
    // serial port, as it would a real UPS.
    Monitor(const QTemporaryDir& dir, const QByteArray& scenario, const QStringList& more, Ups ups = Ups::BuiltIn)
    {
        const QString path = dir.filePath("ups.scenario");
        Put(path, scenario);
        QStringList source{"--simulate", path};
        if (ups == Ups::OnSerialPort) {
            sim_.start(qEnvironmentVariable("KESTRIN_BUILD_DIR") + "/tools/simulator/ups-sim", {path});
            // If ups-sim prints no device within 5 seconds, source stays --simulate and the
            // monitor runs on the built-in simulator.
            if (sim_.waitForReadyRead(5000))
                source = QStringList{"--port", QString::fromUtf8(sim_.readLine()).trimmed()};
        }
        process_.setProcessEnvironment(CleanEnvironment());
        // A serial port is polled no faster than a reply comes at the line rate.
        const QString pollMs = ups == Ups::OnSerialPort ? "450" : "200";
        process_.start(Program(), QStringList{"--headless", "--json", "--poll-ms", pollMs, "--refresh-ms", "200",
                                              "--no-event-log", "--no-history"} + source + more);
        process_.waitForStarted(5000);
    }
    ~Monitor()
    {
        // The simulator is killed first. The monitor then gets terminate and 3 seconds to exit
        // before kill.
        if (sim_.state() != QProcess::NotRunning) {
            sim_.kill();
            sim_.waitForFinished(1000);
        }
        process_.terminate();
        if (!process_.waitForFinished(3000))
            process_.kill();
        process_.waitForFinished(1000);
    }
    // Waits for an output object that matches; false at the deadline.
    bool WaitFor(const std::function<bool(const QJsonObject&)>& match, int ms)
    {
        QDeadlineTimer deadline(ms);
        for (;;) {
            // Lines are consumed as they are read and kept in seen_, so each WaitFor resumes after
            // the object the previous one matched. Successive waits therefore check that events
            // come in that order. A line that is not a JSON object parses to an empty object and
            // matches nothing.
            while (process_.canReadLine()) {
                const QJsonObject o = QJsonDocument::fromJson(process_.readLine()).object();
                seen_.push_back(o);
                if (match(o))
                    return true;
            }
            if (deadline.hasExpired() || process_.state() == QProcess::NotRunning)
                return false;
            process_.waitForReadyRead(50);
        }
    }
    bool WaitForLog(const QString& message, int ms)
    {
        // endsWith because each log line starts with its time; the messages passed in start with
        // the same two spaces the lines carry.
        return WaitFor([&](const QJsonObject& o) { return o["type"] == "log" && o["line"].toString().endsWith(message); }, ms);
    }
    bool WaitForState(const QString& state, int ms)
    {
        return WaitFor([&](const QJsonObject& o) { return o["type"] == "host-shutdown" && o["state"] == state; }, ms);
    }
    bool WaitForRefreshes(int n, int ms)
    {
        // seen counts refresh objects from this call on, so n means n more refreshes, not n since
        // the start.
        int seen = 0;
        return WaitFor([&](const QJsonObject& o) { return o["type"] == "refresh" && ++seen == n; }, ms);
    }
    // The object matched by the latest WaitFor; valid only after at least one line has been read.
    const QJsonObject& Last() const { return seen_.back(); }
    // readAllStandardError consumes what it returns, so each call gives only what was written
    // since the previous one.
    QString Errors() { return QString::fromUtf8(process_.readAllStandardError()); }

private:
    QProcess sim_;
    QProcess process_;
    std::vector<QJsonObject> seen_;
};

QString Script(const QTemporaryDir& dir, const char* name, const QByteArray& body)
{
    const QString path = dir.filePath(name);
    // Prepends the /bin/sh line; the script is made executable by its owner before its path is
    // returned.
    Put(path, "#!/bin/sh\n" + body);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QByteArray Read(const QString& path)
{
    QFile f(path);
    // An absent or unreadable file reads as "(missing)", which equals no expected content. A check
    // on a file that was never written therefore fails and shows why.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

TEST(HostShutdown, RunsTheCommandOnceAfterTheGraceAndLeavesTheFlag)
{
    QTemporaryDir dir;
    const QString marker = dir.filePath("host went down");
    const QString flag = dir.filePath("killpower");
    // A flag of an earlier boot is cleared at start.
    Put(flag, QByteArray::fromStdString(FlagContent("2d6c1f0e-old-boot")));
    // $# counts the arguments the command got. The marker path contains spaces and is quoted in
    // the command, so "ran 1" proves it arrived as one argument.
    const QString down = Script(dir, "down.sh", "echo \"ran $#\" >> \"$1\"\n");
    // Mains fails at 1 s and the battery goes low at 1.5 s, with a grace of 1 second before the
    // command runs.
    Monitor m(dir, "1 mains fail\n1.5 battery low\n",
              {"--host-shutdown-cmd", "\"" + down + "\" \"" + marker + "\"", "--shutdown-grace", "1",
               "--kill-power-flag", flag},
              Monitor::Ups::OnSerialPort);
    ASSERT_TRUE(m.WaitForState("watching", 5000)) << m.Errors().toStdString();
    // By the first watching state, the earlier boot's flag is already gone.
    EXPECT_FALSE(QFile::exists(flag));
    // Cause, then effect: the log shows the battery going low before the shutdown it brings.
    ASSERT_TRUE(m.WaitForLog("  电池电压正常", 5000)) << "the first frame read";
    ASSERT_TRUE(m.WaitForLog("  电池电压异常", 8000));
    ASSERT_TRUE(m.WaitForLog("  电池供电且电池电压异常，1秒后执行主机关机命令", 4000)) << m.Errors().toStdString();
    ASSERT_TRUE(m.WaitForState("pending", 2000));
    EXPECT_EQ(m.Last()["reason"], "low-battery");
    EXPECT_TRUE(m.Last()["at"].toString().contains('T')) << "the moment the command will run";
    EXPECT_TRUE(m.Last()["text"].toString().startsWith("主机将于"));
    ASSERT_TRUE(m.WaitForLog("  电池供电且电池电压异常，执行主机关机命令", 4000));
    ASSERT_TRUE(m.WaitForLog("  主机关机命令已完成", 4000)) << m.Errors().toStdString();
    ASSERT_TRUE(m.WaitForState("finished", 2000));
    EXPECT_EQ(m.Last()["exitCode"], 0);
    // The UPS stays critical over the refreshes that follow: still one run.
    ASSERT_TRUE(m.WaitForRefreshes(8, 8000));
    EXPECT_EQ(Read(marker), "ran 1\n");
    std::string detail;
    // A command that finished with 0 leaves this boot's flag, valid, for --kill-power at
    // power-off.
    EXPECT_EQ(CheckFlag(flag.toStdString(), CurrentBootId(), &detail), FlagState::Valid) << detail;
}

TEST(HostShutdown, MainsBackDuringTheGraceCancelsAndAFailureIsLogged)
{
    QTemporaryDir dir;
    const QString marker = dir.filePath("marker");
    const QString flag = dir.filePath("killpower");
    {
        const QString down = Script(dir, "down.sh", "echo ran >> \"$1\"\n");
        // Both conditions start at 1 s and both clear at 2.5 s, well inside the 30-second grace.
        // The pending shutdown is cancelled and the marker is never written.
        Monitor m(dir, "1 mains fail\n1 battery low\n2.5 mains ok\n2.5 battery ok\n",
                  {"--host-shutdown-cmd", down + " " + marker, "--shutdown-grace", "30", "--kill-power-flag", flag});
        ASSERT_TRUE(m.WaitForLog("  电池供电且电池电压异常，30秒后执行主机关机命令", 8000)) << m.Errors().toStdString();
        ASSERT_TRUE(m.WaitForLog("  市电恢复，取消主机关机", 5000));
        ASSERT_TRUE(m.WaitForState("watching", 1000));
        EXPECT_FALSE(QFile::exists(marker));
        EXPECT_FALSE(QFile::exists(flag));
    }
    {
        const QString failing = Script(dir, "fail.sh", "exit 3\n");
        // Only the failure line and its exit code are checked here, not the length of the grace.
        Monitor m(dir, "1 mains fail\n1 battery low\n",
                  {"--host-shutdown-cmd", failing, "--kill-power-flag", flag});
        ASSERT_TRUE(m.WaitForLog("  主机关机命令失败，退出码3", 8000)) << m.Errors().toStdString();
        ASSERT_TRUE(m.WaitForState("finished", 1000));
        EXPECT_EQ(m.Last()["exitCode"], 3);
        // A host that stays up must not switch its UPS off at the next power-off.
        EXPECT_FALSE(QFile::exists(flag));
        EXPECT_TRUE(m.Errors().contains("exit code 3"));
    }
}

TEST(HostShutdown, ASimulatedUpsNeverLeavesAFlagForTheRealOne)
{
    QTemporaryDir dir;
    const QString flag = dir.filePath("killpower");
    // The command true runs against the built-in simulator, and still no flag may be written.
    Monitor m(dir, "1 mains fail\n1 battery low\n", {"--host-shutdown-cmd", "true", "--kill-power-flag", flag});
    ASSERT_TRUE(m.WaitForLog("  主机关机命令已完成", 8000)) << m.Errors().toStdString();
    EXPECT_FALSE(QFile::exists(flag));
    EXPECT_TRUE(m.Errors().contains("leaves no power-race flag"));
    // Nor does --kill-power talk to anything but the serial port.
    Put(flag, QByteArray::fromStdString(FlagContent(CurrentBootId())));
    // Both sources are refused with exit 3 even though the flag written just before is valid for
    // this boot.
    for (const QStringList& source : {QStringList{"--simulate"}, QStringList{"--nut", "ups@127.0.0.1"}}) {
        const Outcome run = RunKestrin(QStringList{"--kill-power", "--kill-power-flag", flag} + source);
        EXPECT_EQ(run.code, 3) << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains("nothing sent")) << run.errors.toStdString();
    }
}

TEST(HostShutdown, BadSettingsStopTheStartWithAReason)
{
    QTemporaryDir dir;
    // A value that is no number of seconds is a bad flag (2); a command that cannot run is
    // found when the policy starts (1).
    const struct {
        QStringList args;
        const char* says;
        int code;
    } cases[] = {
        {{"--host-shutdown-cmd", "\"/sbin/poweroff"}, "double quote is not closed", 1},
        {{"--host-shutdown-cmd", dir.filePath("nothing-here")}, "no program", 1},
        {{"--on-event", "no-such-notifier-anywhere"}, "no program", 1},
        {{"--host-shutdown-cmd", "true", "--nocomm-limit", "30s"}, "--nocomm-limit takes whole seconds", 2},
        {{"--host-shutdown-cmd", "true", "--on-battery-limit", "0"}, "--on-battery-limit takes whole seconds from 1", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        // Every bad setting comes with a working source, so only the setting can explain the
        // refusal.
        const Outcome run = RunKestrin(QStringList{"--headless", "--simulate", "--no-event-log", "--no-history"} + c.args);
        EXPECT_EQ(run.code, c.code);
        EXPECT_TRUE(run.errors.contains(c.says)) << run.errors.toStdString();
    }
}

TEST(OnEvent, StartingIsNotNewsButEveryChangeIs)
{
    QTemporaryDir dir;
    const QString told = dir.filePath("told");
    // Appends one line per event, made of four environment variables from the monitor joined by |.
    const QString tell = Script(dir, "tell.sh",
                                "echo \"$KESTRIN_EVENT|$KESTRIN_STATUS|$KESTRIN_KIND|$KESTRIN_COMM\" >> \"$1\"\n");
    // Mains fails at 2 s and returns at 3.5 s; only these two changes may appear in told.
    Monitor m(dir, "2 mains fail\n3.5 mains ok\n", {"--on-event", tell + " " + told});
    // The start logs the input as normal (after an abnormal line from the empty frame, if the
    // first refresh came before the first frame); the failure and the recovery come after it.
    ASSERT_TRUE(m.WaitForLog("  输入电压正常", 10000)) << m.Errors().toStdString();
    ASSERT_TRUE(m.WaitForLog("  输入电压异常", 10000)) << m.Errors().toStdString();
    ASSERT_TRUE(m.WaitForLog("  输入电压正常", 5000)) << m.Errors().toStdString();
    // The notifier runs beside the monitor: its second line may still be on its way, and nothing
    // may follow it over the next refreshes.
    WaitUntil([&] { return Read(told).count('\n') >= 2; }, 5000);
    ASSERT_TRUE(m.WaitForRefreshes(4, 5000));
    // Exactly two lines, the failure and the return; the normal input line logged at start is
    // absent.
    EXPECT_EQ(Read(told), "输入电压异常|OB|abnormal|ok\n输入电压正常|OL|normal|ok\n");
}

TEST(OnEvent, AUpsThatNeverAnswersIsToldAsLostCommunicationOnly)
{
    QTemporaryDir dir;
    const QString told = dir.filePath("told");
    const QString tell = Script(dir, "tell.sh", "echo \"$KESTRIN_EVENT|$KESTRIN_COMM|$KESTRIN_STATUS\" >> \"$1\"\n");
    QProcess p;
    p.setProcessEnvironment(CleanEnvironment());
    // The port names a file that does not exist, so no frame is ever read.
    p.start(Program(), {"--headless", "--json", "--port", dir.filePath("ttyNone"), "--poll-ms", "410", "--refresh-ms",
                        "100", "--no-event-log", "--no-history", "--on-event", tell + " " + told});
    ASSERT_TRUE(p.waitForStarted(5000));
    int refreshes = 0;
    // Counts refresh objects by their text, without parsing the JSON.
    const auto refreshed = [&] {
        while (p.canReadLine())
            refreshes += p.readLine().contains("\"type\":\"refresh\"") ? 1 : 0;
        return refreshes;
    };
    // Told, and then nothing more over the refreshes that follow.
    ASSERT_TRUE(WaitUntil([&] { return refreshed() > 0 && Read(told).endsWith('\n'); }, 10000)) << refreshes;
    const int toldAt = refreshed();
    // Ten more refreshes at 100 ms, about a second, during which told must not grow.
    ASSERT_TRUE(WaitUntil([&] { return refreshed() >= toldAt + 10; }, 10000)) << refreshes;
    p.terminate();
    p.waitForFinished(3000);
    // No frame was ever read: no status to give, rather than the empty frame's "OB LB".
    EXPECT_EQ(Read(told), "通讯异常|lost|\n");
}


// Three simulated UPSes feeding this computer, one supply each: the host goes down once, when
// fewer than min-supplies of them are left healthy, and not while enough are.
TEST(HostShutdown, SeveralUpsesShutTheHostDownOnlyWhenTooFewSuppliesAreLeft)
{
    // ran is the marker's expected content, empty when the command must not run. Each entry of
    // lines pairs a UPS section name with the trimmed line expected from that UPS.
    const struct {
        const char* name;
        int minSupplies;
        const char* scenarios[3];  // a, b, c; empty: healthy throughout
        QByteArray ran;            // what the command left
        // Which UPS's log says what once it turned critical.
        std::vector<std::pair<QString, QString>> lines;
    } cases[] = {
        {"two of three lost, one needed: the host stays up",
         1,
         {"1 mains fail\n1.5 battery low\n", "1 mains fail\n2.5 battery low\n", ""},
         "",
         {{"a", "  电池供电且电池电压异常，其余UPS供电充足，主机继续运行"},
          {"b", "  电池供电且电池电压异常，其余UPS供电充足，主机继续运行"}}},
        {"two needed: the second lost takes the host down, the third finds it going",
         2,
         {"1 mains fail\n1.5 battery low\n", "1 mains fail\n2.5 battery low\n", "1 mains fail\n3.5 battery low\n"},
         "ran\n",
         {{"a", "  电池供电且电池电压异常，其余UPS供电充足，主机继续运行"},
          {"b", "  电池供电且电池电压异常，执行主机关机命令"},
          {"c", "  电池供电且电池电压异常，主机已在关机"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString marker = dir.filePath("marker");
        const QString down = Script(dir, "down.sh", "echo ran >> \"$1\"\n");
        // Global settings come first, then one [ups name] section per UPS with its own scenario
        // file. The empty scenario of c in the first case keeps that UPS healthy.
        QByteArray config = "json = yes\npoll-ms = 200\nrefresh-ms = 200\nno-event-log = yes\nno-history = yes\n"
                            "host-shutdown-cmd = " + down.toUtf8() + " " + marker.toUtf8() + "\n" +
                            "kill-power-flag = " + dir.filePath("killpower").toUtf8() + "\n" +
                            "min-supplies = " + QByteArray::number(c.minSupplies) + "\n";
        const char* names[] = {"a", "b", "c"};
        for (int i = 0; i < 3; ++i) {
            const QString scenario = dir.filePath(QString(names[i]) + ".scenario");
            Put(scenario, c.scenarios[i]);
            config += QByteArray("[ups ") + names[i] + "]\nsimulate = " + scenario.toUtf8() + "\n";
        }
        Put(dir.filePath("kestrin.conf"), config);
        QProcess p;
        p.setProcessEnvironment(CleanEnvironment());
        p.start(Program(), {"--headless", "--config", dir.filePath("kestrin.conf")});
        ASSERT_TRUE(p.waitForStarted(5000));
        std::vector<std::pair<QString, QString>> seen;
        size_t found = 0;
        WaitUntil(
            [&] {
                while (p.canReadLine()) {
                    const QJsonObject o = QJsonDocument::fromJson(p.readLine()).object();
                    // Only log lines containing a full-width comma are kept. mid(19) drops the
                    // first 19 characters of each line before trimming, and the expected texts are
                    // trimmed the same way.
                    if (o["type"] == "log" && o["line"].toString().contains("，"))
                        seen.emplace_back(o["ups"].toString(), o["line"].toString().mid(19).trimmed());
                }
                // found counts expected lines already seen, in table order, stopping at the first
                // absent one; the order in which they arrived does not matter. In the second case,
                // with a and b seen but not c yet, found is 2 and the wait goes on.
                for (found = 0; found < c.lines.size(); ++found) {
                    bool there = false;
                    for (const auto& [ups, line] : seen)
                        there = there || (ups == c.lines[found].first && line == c.lines[found].second.trimmed());
                    if (!there)
                        break;
                }
                // Waiting up to 20 ms for output inside the condition keeps the loop from
                // spinning.
                p.waitForReadyRead(20);
                return found == c.lines.size();
            },
            12000);
        // The command may still be on its way; then a few more refreshes in which nothing may run again.
        WaitUntil([&] { return Read(marker) == c.ran || c.ran.isEmpty(); }, 3000);
        // A plain 1.5 s of event loop, about seven refreshes at 200 ms, in which a second run
        // would show up in the marker.
        WaitUntil([] { return false; }, 1500);
        p.terminate();
        p.waitForFinished(3000);
        const QString errors = QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(found, c.lines.size()) << errors.toStdString();
        // An absent marker counts as empty rather than as Read's "(missing)".
        EXPECT_EQ(QFile::exists(marker) ? Read(marker) : QByteArray(), c.ran) << errors.toStdString();
        EXPECT_TRUE(errors.contains("with several UPSes the host shutdown leaves no power-race flag")) << errors.toStdString();
        EXPECT_FALSE(QFile::exists(dir.filePath("killpower")));
        // In the second case, b's loss leaves only c healthy: 1 supply where min-supplies asks for
        // 2, as the message says.
        if (!c.ran.isEmpty())
            EXPECT_TRUE(errors.contains("host shutdown: the UPSes still healthy feed 1 of the 2 power supplies")) << errors.toStdString();
    }
}

}  // namespace
}  // namespace kestrin::policy
