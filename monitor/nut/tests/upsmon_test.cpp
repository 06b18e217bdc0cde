// Debian's real upsmon, a primary and a secondary, logged in to the monitor's NUT server on
// loopback while the simulator plays a mains failure. Each upsmon's SHUTDOWNCMD only writes its
// role to a file, so the test reads who shut down, and in which order.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

const QString kUpsmon = QStringLiteral("/lib/nut/upsmon");
QString Kestrin() { return qEnvironmentVariable("KESTRIN_BUILD_DIR") + "/monitor/kestrin"; }

bool Write(const QString& path, const QByteArray& text, QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
        return false;
    f.close();
    return f.setPermissions(mode);
}

QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Spin(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

quint16 FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

void Stop(QProcess& p)
{
    if (p.state() == QProcess::NotRunning)
        return;
    p.terminate();
    if (!p.waitForFinished(3000)) {
        p.kill();
        p.waitForFinished(2000);
    }
}

// Kestrin serving a simulated UPS, and the two upsmon that watch it.
class Site {
public:
    static constexpr int kHostSync = 4;

    // Without a primary, the monitor's own host shutdown policy plays its part; its command
    // may fail, as `systemctl poweroff` does without the right to power the machine off.
    enum class Primary { Upsmon, MonitorsPolicy, MonitorsFailingPolicy };

    explicit Site(const QByteArray& scenario, Primary primary = Primary::Upsmon)
        : primary_role_(primary)
    {
        ok_ = Setup(scenario);
    }
    ~Site()
    {
        Stop(secondary_);
        Stop(primary_);
        Stop(kestrin_);
        for (const QString& pid : pidFiles_)
            QFile::remove(pid);
        if (madeRunNut_)
            QDir().rmdir(QStringLiteral("/run/nut"));
    }
    bool Ok() const { return ok_; }
    QString Problem() const { return problem_; }

    // The roles in the order their SHUTDOWNCMD ran.
    QByteArray ShutdownOrder() const { return Read(dir_.filePath("order")); }
    bool WaitForOrder(const QByteArray& expected, int ms) const
    {
        QDeadlineTimer deadline(ms);
        while (ShutdownOrder() != expected && !deadline.hasExpired())
            Spin(100);
        return ShutdownOrder() == expected;
    }
    QString UpsStatus() const
    {
        QProcess upsc;
        upsc.start(QStringLiteral("upsc"), {QStringLiteral("ups@127.0.0.1:%1").arg(port_), QStringLiteral("ups.status")});
        upsc.waitForFinished(5000);
        return QString::fromUtf8(upsc.readAll()).trimmed();
    }
    // A secondary host that powers up again after it shut down: a fresh upsmon, same settings.
    bool RestartSecondary()
    {
        Stop(secondary_);
        return StartUpsmon(secondary_, "secondary", "watcher", "secondary-secret");
    }
    QString Logs()
    {
        return "kestrin:\n" + QString::fromUtf8(kestrin_.readAllStandardError()) + "\nprimary:\n" +
               QString::fromUtf8(primary_.readAll()) + "\nsecondary:\n" + QString::fromUtf8(secondary_.readAll());
    }

private:
    bool Fail(const QString& why)
    {
        problem_ = why;
        return false;
    }

    // A user made with the program's own --hash-password, as an administrator would.
    bool AddUser(const char* name, const char* rights, const char* password)
    {
        QProcess hash;
        hash.start(Kestrin(), {"--hash-password", "--nut-users", dir_.filePath("users")});
        hash.write(QByteArray(name) + "\n" + rights + "\n" + password + "\n" + password + "\n");
        hash.closeWriteChannel();
        return hash.waitForFinished(10000) && hash.exitCode() == 0;
    }

    bool StartUpsmon(QProcess& process, const QString& role, const QString& user, const QString& password)
    {
        const QString conf = dir_.filePath(role);
        QDir().mkpath(conf);
        const QByteArray text = QStringLiteral(
            "MONITOR ups@127.0.0.1:%1 1 %2 %3 %4\n"
            "MINSUPPLIES 1\n"
            "SHUTDOWNCMD \"%5 %4\"\n"
            "POLLFREQ 1\n"
            "POLLFREQALERT 1\n"
            "DEADTIME 3\n"
            "HOSTSYNC %6\n"
            "FINALDELAY 0\n"
            "POWERDOWNFLAG %7/killpower\n")
            .arg(port_).arg(user, password, role, dir_.filePath("down.sh")).arg(kHostSync).arg(conf).toUtf8();
        if (!Write(conf + "/upsmon.conf", text) || !Write(conf + "/nut.conf", "MODE=netclient\n"))
            return Fail("cannot write the " + role + "'s configuration");
        // upsmon keeps its PID file in /run/nut under its own name: a name per role and run lets
        // both run, beside any other test's.
        const QString program = conf + QStringLiteral("/upsmon-%1-%2").arg(role).arg(port_);
        pidFiles_ << QStringLiteral("/run/nut/upsmon-%1-%2.pid").arg(role).arg(port_);
        QFile::link(kUpsmon, program);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("NUT_CONFPATH", conf);
        env.insert("NUT_STATEPATH", conf);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        // -p: one process, no privilege split, so the test's SHUTDOWNCMD runs as the test.
        process.start(program, {"-F", "-p"});
        return process.waitForStarted(5000) || Fail("cannot start " + program);
    }

    bool Setup(const QByteArray& scenario)
    {
        if (!QFile::exists(kUpsmon))
            return Fail("no " + kUpsmon + " (package nut-client)");
        if (::geteuid() != 0)
            return Fail("upsmon needs /run/nut, which only root can make");
        madeRunNut_ = !QFileInfo::exists(QStringLiteral("/run/nut"));
        QDir().mkpath(QStringLiteral("/run/nut"));
        const auto script = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
        if (!Write(dir_.filePath("down.sh"), "#!/bin/sh\necho \"$1\" >> \"$(dirname \"$0\")/order\"\n", script) ||
            !Write(dir_.filePath("refused.sh"), "#!/bin/sh\necho \"$1\" >> \"$(dirname \"$0\")/order\"\nexit 1\n", script))
            return Fail("cannot write the shutdown scripts");
        if (!AddUser("mon", "upsmon", "primary-secret") || !AddUser("watcher", "-", "secondary-secret"))
            return Fail("kestrin --hash-password failed");
        Write(dir_.filePath("ups.scenario"), scenario);
        port_ = FreePort();
        QStringList args{"--headless", "--simulate", dir_.filePath("ups.scenario"), "--poll-ms", "500",
                         "--refresh-ms", "500", "--nut-listen", QStringLiteral("127.0.0.1:%1").arg(port_),
                         "--nut-users", dir_.filePath("users"), "--no-event-log", "--no-history"};
        if (primary_role_ == Primary::MonitorsPolicy)
            args << "--host-shutdown-cmd" << dir_.filePath("down.sh") + " kestrin" << "--on-battery-limit" << "4";
        if (primary_role_ == Primary::MonitorsFailingPolicy)
            args << "--host-shutdown-cmd" << dir_.filePath("refused.sh") + " kestrin-refused" << "--on-battery-limit"
                 << "4";
        kestrin_.start(Kestrin(), args);
        if (!kestrin_.waitForStarted(5000))
            return Fail("cannot start kestrin");
        QDeadlineTimer deadline(10000);
        for (;;) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port_);
            if (probe.waitForConnected(200))
                break;
            if (deadline.hasExpired() || kestrin_.state() == QProcess::NotRunning)
                return Fail("kestrin's server never listened: " + QString::fromUtf8(kestrin_.readAllStandardError()));
            Spin(100);
        }
        if (primary_role_ == Primary::Upsmon && !StartUpsmon(primary_, "primary", "mon", "primary-secret"))
            return false;
        return StartUpsmon(secondary_, "secondary", "watcher", "secondary-secret");
    }

    Primary primary_role_;
    QTemporaryDir dir_;
    quint16 port_ = 0;
    QProcess kestrin_, primary_, secondary_;
    bool ok_ = false;
    QString problem_;
    QStringList pidFiles_;
    bool madeRunNut_ = false;
};

#define REQUIRE_SITE(site)                                                        \
    if (!(site).Ok()) {                                                           \
        if ((site).Problem().contains("nut-client") || (site).Problem().contains("root")) \
            GTEST_SKIP() << (site).Problem().toStdString();                       \
        FAIL() << (site).Problem().toStdString();                                 \
    }

TEST(Upsmon, LowBatteryOnBatteryShutsTheSecondaryDownFirstThenThePrimary)
{
    Site site("3 mains fail\n6 battery low\n");
    REQUIRE_SITE(site);
    // The primary sets FSD; the secondary sees it and goes; the primary waits for it to log
    // out (at most HOSTSYNC) and goes last.
    ASSERT_TRUE(site.WaitForOrder("secondary\nprimary\n", 30000))
        << "order: " << site.ShutdownOrder().toStdString() << "\n" << site.Logs().toStdString();
    EXPECT_EQ(site.UpsStatus(), "OB LB ALARM FSD");
}

TEST(Upsmon, TheMonitorsOwnHostShutdownSetsFsdAndLetsTheSecondaryGoFirst)
{
    // The battery stays healthy, so the secondary sees nothing critical of its own: only FSD
    // can make it go, once the monitor's policy gives up after 4 s on battery.
    Site site("3 mains fail\n", Site::Primary::MonitorsPolicy);
    REQUIRE_SITE(site);
    ASSERT_TRUE(site.WaitForOrder("secondary\nkestrin\n", 40000))
        << "order: " << site.ShutdownOrder().toStdString() << "\n" << site.Logs().toStdString();
    EXPECT_EQ(site.UpsStatus(), "OB FSD");
}

// The policy's command fails (the host stays up) and mains return: FSD is withdrawn, so a
// secondary that powers up again stays up. While a shutdown is under way, mains returning
// leaves FSD alone: the secondaries that saw it are already going down.
TEST(Upsmon, FsdIsWithdrawnOnlyWhenTheHostShutdownFailedAndMainsAreBack)
{
    for (const auto primary : {Site::Primary::MonitorsFailingPolicy, Site::Primary::MonitorsPolicy}) {
        const bool fails = primary == Site::Primary::MonitorsFailingPolicy;
        SCOPED_TRACE(fails ? "the command fails" : "the command succeeds");
        Site site("3 mains fail\n18 mains ok\n", primary);
        REQUIRE_SITE(site);
        const QByteArray order = fails ? "secondary\nkestrin-refused\n" : "secondary\nkestrin\n";
        ASSERT_TRUE(site.WaitForOrder(order, 30000))
            << "order: " << site.ShutdownOrder().toStdString() << "\n" << site.Logs().toStdString();
        QDeadlineTimer deadline(20000);
        while (site.UpsStatus().startsWith("OB") && !deadline.hasExpired())
            Spin(250);
        ASSERT_TRUE(site.UpsStatus().startsWith("OL")) << site.Logs().toStdString();
        Spin(1500);  // the policy acts at the refresh that shows mains back
        EXPECT_EQ(site.UpsStatus(), fails ? "OL" : "OL FSD");
        ASSERT_TRUE(site.RestartSecondary());
        Spin(8000);
        EXPECT_EQ(site.ShutdownOrder(), fails ? order : order + "secondary\n") << site.Logs().toStdString();
        const QString logs = site.Logs();
        EXPECT_EQ(logs.contains("forced shutdown cleared"), fails) << logs.toStdString();
    }
}

TEST(Upsmon, AMainsFailureWithAHealthyBatteryTriggersNothing)
{
    Site site("2 mains fail\n");
    REQUIRE_SITE(site);
    Spin(12000);
    EXPECT_EQ(site.UpsStatus(), "OB");
    EXPECT_EQ(site.ShutdownOrder(), "") << site.Logs().toStdString();
}

TEST(Upsmon, CommunicationLostOnBatteryIsADeadUpsAndBothShutDown)
{
    // The UPS goes silent while on battery: the monitor declares communication lost and its
    // server answers DATA-STALE; upsmon counts a UPS it cannot read, last seen on battery,
    // as critical once DEADTIME has passed.
    Site site("2 mains fail\n4 silent 600\n");
    REQUIRE_SITE(site);
    QDeadlineTimer deadline(40000);
    while (site.ShutdownOrder().count('\n') < 2 && !deadline.hasExpired())
        Spin(200);
    QList<QByteArray> roles = site.ShutdownOrder().split('\n');
    roles.removeAll({});
    std::sort(roles.begin(), roles.end());
    EXPECT_EQ(roles, (QList<QByteArray>{"primary", "secondary"})) << site.Logs().toStdString();
}

}  // namespace
