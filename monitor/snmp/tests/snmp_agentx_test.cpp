// The kestrin program as a subagent of Debian's real snmpd, read with the real snmpget, snmpwalk
// and snmptrapd, and compared with what upsc reads from its NUT server at the same moment.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace {

const QString kUps = ".1.3.6.1.2.1.33";

QString Kestrin() { return qEnvironmentVariable("KESTRIN_BUILD_DIR") + "/monitor/kestrin"; }

// A port nobody holds now, of the kind asked for.
quint16 FreePort(int type)
{
    const int fd = socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QThread::msleep(50);
    }
    return true;
}

// OID -> "TYPE: value", as the tools print them with -On.
using Walked = std::map<QString, QString>;

class SnmpRig {
public:
    SnmpRig()
    {
        env_ = QProcessEnvironment::systemEnvironment();
        // The MIB text files are not installed; every OID here is numeric.
        env_.insert("MIBS", "");
        env_.insert("SNMP_PERSISTENT_DIR", dir_.filePath("client"));
        snmpPort_ = FreePort(SOCK_DGRAM);
        trapPort_ = FreePort(SOCK_DGRAM);
        nutPort_ = FreePort(SOCK_STREAM);
        QFile conf(dir_.filePath("snmpd.conf"));
        conf.open(QIODevice::WriteOnly);
        conf.write(QStringLiteral("master agentx\n"
                                  "agentXSocket %1\n"
                                  "agentaddress udp:127.0.0.1:%2\n"
                                  "rocommunity public 127.0.0.1\n"
                                  "rwcommunity private 127.0.0.1\n"
                                  "trap2sink 127.0.0.1:%3 public\n"
                                  "createUser ops SHA \"ops-auth-pass\" AES \"ops-priv-pass\"\n"
                                  // No context named: every context, the default one too.
                                  "rouser ops priv\n"
                                  // A v2c community that reads one UPS of a room: its context.
                                  "com2sec -Cn right rightsec 127.0.0.1 right-ups\n"
                                  "group rightgroup v2c rightsec\n"
                                  "view upsview included .1.3.6.1.2.1.33\n"
                                  "access rightgroup right v2c noauth exact upsview none none\n")
                       .arg(Socket())
                       .arg(snmpPort_)
                       .arg(trapPort_)
                       .toUtf8());
    }

    ~SnmpRig()
    {
        for (QProcess* p : {&kestrin_, &snmpd_, &trapd_})
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
    }

    QString Socket() const { return dir_.filePath("agentx"); }
    QString Nut() const { return QStringLiteral("rack7@127.0.0.1:%1").arg(nutPort_); }

    bool StartSnmpd()
    {
        snmpd_.setProcessEnvironment(env_);
        // To files: nobody reads a pipe here, and a full one would stall the program.
        snmpd_.setProcessChannelMode(QProcess::MergedChannels);
        snmpd_.setStandardOutputFile(dir_.filePath("snmpd.log"), QIODevice::Append);
        snmpd_.start("/usr/sbin/snmpd", {"-f", "-Lo", "-C", "-c", dir_.filePath("snmpd.conf"), "--persistentDir=" +
                                         dir_.filePath("persist")});
        return WaitUntil([&] { return Get({".1.3.6.1.2.1.1.3.0"}).begin()->second.startsWith("Timeticks"); }, 10000);
    }

    void StopSnmpd()
    {
        snmpd_.terminate();
        snmpd_.waitForFinished(5000);
    }

    bool StartTrapd()
    {
        trapd_.setProcessEnvironment(env_);
        trapd_.start("/usr/sbin/snmptrapd", {"-f", "-Lf", TrapLog(), "-On", "-C", "--disableAuthorization=yes",
                                             QStringLiteral("udp:127.0.0.1:%1").arg(trapPort_)});
        return WaitUntil([&] { return Traps().contains("NET-SNMP version"); }, 10000);
    }

    QString TrapLog() const { return dir_.filePath("traps.log"); }
    QString Traps() const
    {
        QFile f(TrapLog());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    bool StartKestrin(const QString& scenario)
    {
        const QString file = dir_.filePath("ups.scenario");
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(scenario.toUtf8());
        f.close();
        kestrin_.setProcessChannelMode(QProcess::MergedChannels);
        kestrin_.setStandardOutputFile(dir_.filePath("kestrin.log"));
        kestrin_.start(Kestrin(), {"--headless", "--simulate", file, "--poll-ms", "200", "--refresh-ms", "200",
                                   "--no-history", "--no-event-log", "--nut-listen",
                                   QStringLiteral("127.0.0.1:%1").arg(nutPort_), "--snmp-agentx", Socket(),
                                   "--ups-mfr", "Maker", "--ups-model", "Model X", "--ups-firmware", "2.04",
                                   "--ups-name", "rack7"});
        // Up when the master answers for the UPS with a reading.
        return WaitUntil([&] { return Get({kUps + ".1.4.1.0"}).begin()->second.startsWith("INTEGER"); }, 15000);
    }

    // A room: a [ups NAME] section per UPS, each simulated with its own scenario, in order.
    bool StartRoom(const std::vector<std::pair<QString, QString>>& upses)
    {
        QByteArray config = "poll-ms = 200\nrefresh-ms = 200\nno-history = yes\nno-event-log = yes\n"
                            "snmp-agentx = " + Socket().toUtf8() + "\n";
        for (const auto& [name, scenario] : upses) {
            const QString file = dir_.filePath(name + ".scenario");
            QFile f(file);
            f.open(QIODevice::WriteOnly);
            f.write(scenario.toUtf8());
            config += "[ups " + name.toUtf8() + "]\nsimulate = " + file.toUtf8() + "\n";
        }
        QFile c(dir_.filePath("kestrin.conf"));
        c.open(QIODevice::WriteOnly);
        c.write(config);
        c.close();
        kestrin_.setProcessChannelMode(QProcess::MergedChannels);
        kestrin_.setStandardOutputFile(dir_.filePath("kestrin.log"));
        kestrin_.start(Kestrin(), {"--headless", "--config", c.fileName()});
        // Up when the last UPS's context answers with a reading.
        return WaitUntil([&] {
            return Get({kUps + ".1.4.1.0"}, V3(upses.back().first)).begin()->second.startsWith("INTEGER");
        }, 15000);
    }

    void StopKestrin()
    {
        kestrin_.terminate();
        kestrin_.waitForFinished(10000);
    }
    QString KestrinOutput() const
    {
        QFile f(dir_.filePath("kestrin.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    QString Run(const QString& program, const QStringList& args) const
    {
        QProcess p;
        p.setProcessEnvironment(env_);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, args);
        if (!p.waitForFinished(15000)) {
            p.kill();
            p.waitForFinished();
        }
        return QString::fromUtf8(p.readAll());
    }

    QStringList V2c(const char* community = "public") const
    {
        return {"-v2c", "-c", community, "-On", "-t", "2", "-r", "1", Agent()};
    }
    // `context`: the SNMPv3 context, none for the default one.
    QStringList V3(const QString& context = {}) const
    {
        QStringList how{"-v3", "-l", "authPriv", "-u", "ops", "-a", "SHA", "-A", "ops-auth-pass", "-x", "AES", "-X",
                        "ops-priv-pass", "-On", "-t", "2", "-r", "1"};
        if (!context.isEmpty())
            how << "-n" << context;
        return how << Agent();
    }

    Walked Walk(const QString& root = kUps, const QStringList& how = {}) const
    {
        return Parse(Run("snmpwalk", (how.isEmpty() ? V2c() : how) + QStringList{root}));
    }
    Walked Get(const QStringList& oids, const QStringList& how = {}) const
    {
        Walked w = Parse(Run("snmpget", (how.isEmpty() ? V2c() : how) + oids));
        if (w.empty())
            w[oids.value(0)] = "(no answer)";
        return w;
    }

    // upsc's last line: its first may be a word about TLS.
    QString Status() const { return Run("upsc", {Nut(), "ups.status"}).trimmed().section('\n', -1); }

    std::map<QString, QString> Upsc() const
    {
        std::map<QString, QString> vars;
        for (const QString& line : Run("upsc", {Nut()}).split('\n')) {
            const int colon = line.indexOf(": ");
            if (colon > 0)
                vars[line.left(colon)] = line.mid(colon + 2).trimmed();
        }
        return vars;
    }

    static Walked Parse(const QString& out)
    {
        Walked w;
        for (const QString& line : out.split('\n')) {
            const int eq = line.indexOf(" = ");
            if (line.startsWith('.') && eq > 0)
                w[line.left(eq)] = line.mid(eq + 3).trimmed();
        }
        return w;
    }

private:
    QString Agent() const { return QStringLiteral("127.0.0.1:%1").arg(snmpPort_); }

    QTemporaryDir dir_;
    QProcessEnvironment env_;
    quint16 snmpPort_ = 0, trapPort_ = 0, nutPort_ = 0;
    QProcess snmpd_, trapd_, kestrin_;
};

bool HaveTools()
{
    for (const char* p : {"/usr/sbin/snmpd", "/usr/sbin/snmptrapd", "/usr/bin/snmpwalk", "/usr/bin/upsc"})
        if (!QFile::exists(p))
            return false;
    return true;
}

// What the walk must hold, read off upsc: OID -> expected "TYPE: value".
Walked ExpectedFromUpsc(const std::map<QString, QString>& v)
{
    const auto at = [&v](const char* name) {
        auto it = v.find(name);
        return it == v.end() ? QString("(absent from upsc)") : it->second;
    };
    const auto tenths = [&](const char* name) { return "INTEGER: " + QString::number(at(name).toInt() * 10); };
    Walked w = {
        {kUps + ".1.1.1.0", "STRING: \"" + at("ups.mfr") + "\""},
        {kUps + ".1.1.2.0", "STRING: \"" + at("ups.model") + "\""},
        {kUps + ".1.1.3.0", "STRING: \"" + at("ups.firmware") + "\""},
        {kUps + ".1.2.4.0", "INTEGER: " + at("battery.charge")},
        {kUps + ".1.2.5.0", tenths("battery.voltage")},
        {kUps + ".1.3.2.0", "INTEGER: " + at("input.phases")},
        {kUps + ".1.3.3.1.2.1", tenths("input.frequency")},
        {kUps + ".1.4.2.0", tenths("output.frequency")},
        {kUps + ".1.4.3.0", "INTEGER: " + at("output.phases")},
        {kUps + ".1.9.3.0", "INTEGER: " + at("output.voltage.nominal")},
        {kUps + ".1.9.5.0", "INTEGER: " + at("ups.power.nominal")},
        {kUps + ".1.4.1.0", at("ups.status").startsWith("OL") ? "INTEGER: 3" : "INTEGER: 5"},
    };
    for (int line = 1; line <= 3; ++line) {
        const QByteArray n = QByteArray::number(line);
        w[kUps + ".1.3.3.1.3." + n] = "INTEGER: " + at("input.L" + n + "-N.voltage");
        w[kUps + ".1.4.4.1.2." + n] = "INTEGER: " + at("output.L" + n + "-N.voltage");
        w[kUps + ".1.4.4.1.5." + n] = "INTEGER: " + at("output.L" + n + ".power.percent");
    }
    return w;
}

// Every figure of the walk is upsc's, and nothing the UPS does not report is in it.
TEST(SnmpAgentx, WalkEqualsUpscForCommunityAndSnmpv3Users)
{
    if (!HaveTools())
        GTEST_SKIP() << "Debian's snmpd, snmp, snmptrapd and nut-client are needed";
    SnmpRig rig;
    ASSERT_TRUE(rig.StartSnmpd());
    ASSERT_TRUE(rig.StartKestrin("")) << rig.KestrinOutput().toStdString();

    // Readings may move between two reads: the same moment is when a walk agrees twice.
    Walked walk, expected;
    WaitUntil(
        [&] {
            const Walked before = rig.Walk();
            expected = ExpectedFromUpsc(rig.Upsc());
            walk = rig.Walk();
            return walk == before && std::all_of(expected.begin(), expected.end(), [&](const auto& e) {
                       auto it = walk.find(e.first);
                       return it != walk.end() && it->second == e.second;
                   });
        },
        10000);
    for (const auto& [oid, value] : expected)
        EXPECT_EQ(walk[oid].toStdString(), value.toStdString()) << oid.toStdString();
    // The agent's own objects beside upsc's figures; nothing else, so no zero stands in for a
    // reading the UPS does not give.
    const Walked own = {
        {kUps + ".1.1.4.0", "STRING: \"Kestrin "},
        {kUps + ".1.1.5.0", "STRING: \"rack7\""},
        {kUps + ".1.2.1.0", "INTEGER: 2"},
        {kUps + ".1.2.2.0", "INTEGER: 0"},
        {kUps + ".1.6.1.0", "Gauge32: 0"},
        // Phases B and C's frequencies have no NUT name.
        {kUps + ".1.3.3.1.2.2", "INTEGER: "},
        {kUps + ".1.3.3.1.2.3", "INTEGER: "},
    };
    for (const auto& [oid, value] : walk) {
        if (expected.count(oid))
            continue;
        auto it = own.find(oid);
        ASSERT_NE(it, own.end()) << "unexpected " << oid.toStdString() << " = " << value.toStdString();
        EXPECT_TRUE(value.startsWith(it->second)) << oid.toStdString() << " = " << value.toStdString();
    }
    EXPECT_EQ(walk.size(), expected.size() + own.size());

    // An SNMPv3 authPriv user of snmpd's reads the same.
    EXPECT_TRUE(WaitUntil([&] { return rig.Walk(kUps, rig.V3()) == rig.Walk(); }, 5000));
    EXPECT_EQ(rig.Walk(kUps, rig.V3()).size(), walk.size());

    // Absent objects say so; writes are refused even to a read-write community.
    const Walked absent = rig.Get({kUps + ".1.2.7.0", kUps + ".1.4.4.1.2.9", kUps + ".1.8.1.0"});
    EXPECT_TRUE(absent.at(kUps + ".1.2.7.0").startsWith("No Such Object")) << absent.at(kUps + ".1.2.7.0").toStdString();
    EXPECT_TRUE(absent.at(kUps + ".1.4.4.1.2.9").startsWith("No Such Instance"));
    EXPECT_TRUE(absent.at(kUps + ".1.8.1.0").startsWith("No Such Object"));
    const QString set = rig.Run("snmpset", rig.V2c("private") + QStringList{kUps + ".1.1.5.0", "s", "other"});
    EXPECT_TRUE(set.contains("notWritable")) << set.toStdString();
    EXPECT_EQ(rig.Get({kUps + ".1.1.5.0"}).begin()->second, "STRING: \"rack7\"");
}

// The mains fail: upsTrapOnBattery and the alarm row's trap within 2 s, the row in the table;
// the mains come back: the row goes with its trap.
TEST(SnmpAgentx, MainsFailureGivesTrapsAndAnAlarmRow)
{
    if (!HaveTools())
        GTEST_SKIP() << "Debian's snmpd, snmp, snmptrapd and nut-client are needed";
    SnmpRig rig;
    ASSERT_TRUE(rig.StartTrapd());
    ASSERT_TRUE(rig.StartSnmpd());
    ASSERT_TRUE(rig.StartKestrin("6 mains fail\n14 mains ok\n")) << rig.KestrinOutput().toStdString();
    const QString onBatteryTrap = "OID: " + kUps + ".2.1";
    const QString addedTrap = "OID: " + kUps + ".2.3";
    const QString removedTrap = "OID: " + kUps + ".2.4";
    const QString onBatteryAlarm = "OID: " + kUps + ".1.6.3.2";
    ASSERT_FALSE(rig.Traps().contains(onBatteryTrap));

    ASSERT_TRUE(WaitUntil([&] { return rig.Status() == "OB"; }, 15000));
    EXPECT_TRUE(WaitUntil([&] { return rig.Traps().contains(onBatteryTrap) && rig.Traps().contains(addedTrap); }, 2000))
        << rig.Traps().toStdString();
    const Walked alarms = rig.Walk(kUps + ".1.6");
    EXPECT_EQ(alarms.at(kUps + ".1.6.1.0"), "Gauge32: 1");
    ASSERT_TRUE(alarms.count(kUps + ".1.6.2.1.2.1")) << alarms.size();
    EXPECT_EQ(alarms.at(kUps + ".1.6.2.1.2.1"), onBatteryAlarm);
    EXPECT_TRUE(alarms.at(kUps + ".1.6.2.1.3.1").startsWith("Timeticks"));
    EXPECT_EQ(rig.Get({kUps + ".1.4.1.0"}).begin()->second, "INTEGER: 5");
    // The added trap names the row's id and its alarm.
    const QString traps = rig.Traps();
    const QString addedLine = traps.mid(traps.indexOf(addedTrap)).section('\n', 0, 0);
    EXPECT_TRUE(addedLine.contains(kUps + ".1.6.2.1.2.1 = " + onBatteryAlarm)) << addedLine.toStdString();
    // A monitor of one UPS sends the MIB's objects only, as it always did.
    EXPECT_FALSE(traps.contains(kUps + ".1.1.5.0")) << traps.toStdString();

    ASSERT_TRUE(WaitUntil([&] { return rig.Status() == "OL"; }, 15000));
    EXPECT_TRUE(WaitUntil([&] { return rig.Traps().contains(removedTrap); }, 2000)) << rig.Traps().toStdString();
    const QString all = rig.Traps();
    EXPECT_TRUE(all.mid(all.indexOf(removedTrap)).section('\n', 0, 0).contains(onBatteryAlarm));
    const Walked after = rig.Walk(kUps + ".1.6");
    EXPECT_EQ(after.at(kUps + ".1.6.1.0"), "Gauge32: 0");
    EXPECT_EQ(after.count(kUps + ".1.6.2.1.2.1"), 0u);
    EXPECT_EQ(all.count(onBatteryTrap), 1);
}

// The traps' lines that carry `trapOid`.
QStringList TrapLines(const QString& traps, const QString& trapOid)
{
    QStringList lines;
    for (const QString& line : traps.split('\n'))
        if (line.contains(trapOid))
            lines << line;
    return lines;
}

// A room of three: each UPS in the context of its name with its own readings, the first also in
// the default context, nothing in a context nobody serves, and every trap names its UPS. Two
// UPSes raise an alarm at the same moment: each one's trap goes out at once, since the 5 s
// between traps of a kind is each UPS's own.
TEST(SnmpAgentx, ARoomServesEachUpsInItsContextAndItsTrapsNameIt)
{
    if (!HaveTools())
        GTEST_SKIP() << "Debian's snmpd, snmp, snmptrapd and nut-client are needed";
    SnmpRig rig;
    ASSERT_TRUE(rig.StartTrapd());
    ASSERT_TRUE(rig.StartSnmpd());
    ASSERT_TRUE(rig.StartRoom({{"left", "6 mains fail\n"}, {"right", ""}, {"spare", "6 battery low\n"}}))
        << rig.KestrinOutput().toStdString();
    const QString source = kUps + ".1.4.1.0", battery = kUps + ".1.2.1.0", name = kUps + ".1.1.5.0";
    const auto read = [&](const QStringList& how) { return rig.Get({source, battery, name}, how); };
    ASSERT_TRUE(WaitUntil(
        [&] {
            return read(rig.V3("left"))[source] == "INTEGER: 5" && read(rig.V3("spare"))[battery] == "INTEGER: 3";
        },
        15000))
        << rig.KestrinOutput().toStdString();
    const QString addedTrap = "OID: " + kUps + ".2.3";
    EXPECT_TRUE(WaitUntil([&] { return TrapLines(rig.Traps(), addedTrap).size() >= 2; }, 2000))
        << rig.Traps().toStdString();

    struct Case {
        const char* how;
        QStringList args;
        const char* name;
        const char* source;   // normal(3), battery(5)
        const char* battery;  // normal(2), low(3)
    };
    const Case cases[] = {
        {"-n left", rig.V3("left"), "left", "INTEGER: 5", "INTEGER: 2"},
        {"-n right", rig.V3("right"), "right", "INTEGER: 3", "INTEGER: 2"},
        {"-n spare", rig.V3("spare"), "spare", "INTEGER: 3", "INTEGER: 3"},
        {"no context", rig.V3(), "left", "INTEGER: 5", "INTEGER: 2"},
        {"v2c public", rig.V2c(), "left", "INTEGER: 5", "INTEGER: 2"},
        {"v2c mapped to right", rig.V2c("right-ups"), "right", "INTEGER: 3", "INTEGER: 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        Walked got = read(c.args);
        EXPECT_EQ(got[source].toStdString(), c.source);
        EXPECT_EQ(got[battery].toStdString(), c.battery);
        EXPECT_EQ(got[name].toStdString(), QStringLiteral("STRING: \"%1\"").arg(c.name).toStdString());
    }
    // A walk of a context is that UPS's whole table: the default context's objects are the first
    // UPS's; the others have the same but for the first's alarm row.
    const auto objects = [](const Walked& w, bool withAlarmRows) {
        QStringList names;
        for (const auto& [oid, value] : w)
            if (withAlarmRows || !oid.startsWith(kUps + ".1.6.2."))
                names << oid;
        return names;
    };
    const Walked left = rig.Walk(kUps, rig.V3("left")), right = rig.Walk(kUps, rig.V3("right"));
    EXPECT_EQ(objects(rig.Walk(kUps, rig.V3()), true), objects(left, true));
    EXPECT_EQ(objects(right, true), objects(left, false));
    EXPECT_GT(right.size(), 20u);
    EXPECT_EQ(right.at(kUps + ".1.6.1.0"), "Gauge32: 0");
    EXPECT_EQ(left.at(kUps + ".1.6.1.0"), "Gauge32: 1");

    // A context no UPS has: nothing of the UPS-MIB comes back from it (snmpd does not answer).
    const QString unknown = rig.Run("snmpwalk", rig.V3("nowhere") + QStringList{kUps});
    for (const auto& [oid, value] : SnmpRig::Parse(unknown))
        EXPECT_TRUE(value.startsWith("No Such Object") || value.startsWith("No more variables"))
            << oid.toStdString() << " = " << value.toStdString();

    // Each alarm's trap names the UPS that raised it; nothing came from the one still on mains.
    const QStringList added = TrapLines(rig.Traps(), addedTrap);
    const auto namedBy = [&](const QString& ups) {
        return std::count_if(added.begin(), added.end(), [&](const QString& line) {
            return line.contains(name + " = STRING: \"" + ups + "\"");
        });
    };
    EXPECT_EQ(namedBy("left"), 1) << rig.Traps().toStdString();
    EXPECT_EQ(namedBy("spare"), 1) << rig.Traps().toStdString();
    EXPECT_EQ(namedBy("right"), 0);
    EXPECT_EQ(added.size(), 2);
    const QStringList onBattery = TrapLines(rig.Traps(), "OID: " + kUps + ".2.1");
    ASSERT_EQ(onBattery.size(), 1) << rig.Traps().toStdString();
    EXPECT_TRUE(onBattery[0].contains(name + " = STRING: \"left\"")) << onBattery[0].toStdString();

    // snmpd restarts: every context is registered again, the default one too.
    rig.StopSnmpd();
    ASSERT_TRUE(rig.StartSnmpd());
    EXPECT_TRUE(WaitUntil(
        [&] {
            return read(rig.V3("spare"))[name] == "STRING: \"spare\"" &&
                   read(rig.V3("right"))[name] == "STRING: \"right\"" &&
                   read(rig.V3())[name] == "STRING: \"left\"";
        },
        15000))
        << rig.KestrinOutput().toStdString();
}

// snmpd restarts under a running monitor: the values are back within 15 s. The monitor stops:
// the master holds nothing stale.
TEST(SnmpAgentx, ComesBackAfterSnmpdRestartsAndLeavesNothingWhenStopped)
{
    if (!HaveTools())
        GTEST_SKIP() << "Debian's snmpd, snmp, snmptrapd and nut-client are needed";
    SnmpRig rig;
    ASSERT_TRUE(rig.StartSnmpd());
    ASSERT_TRUE(rig.StartKestrin("")) << rig.KestrinOutput().toStdString();
    rig.StopSnmpd();
    ASSERT_TRUE(rig.StartSnmpd());
    EXPECT_TRUE(WaitUntil([&] { return rig.Get({kUps + ".1.4.1.0"}).begin()->second == "INTEGER: 3"; }, 15000))
        << rig.KestrinOutput().toStdString();

    rig.StopKestrin();
    const QString answer = rig.Get({kUps + ".1.4.1.0"}).begin()->second;
    EXPECT_TRUE(answer.startsWith("No Such Object")) << answer.toStdString();
    for (const auto& [oid, value] : rig.Walk())
        EXPECT_TRUE(value.startsWith("No Such Object")) << oid.toStdString() << " = " << value.toStdString();
}

TEST(SnmpAgentx, WithoutAMasterTheMonitorRunsOnAndStopsCleanly)
{
    // No master at all: the monitor runs on and says it will keep trying.
    QTemporaryDir dir;
    QProcess kestrin;
    kestrin.setProcessChannelMode(QProcess::MergedChannels);
    kestrin.start(Kestrin(), {"--headless", "--simulate", "--refresh-ms", "60000", "--no-history", "--no-event-log", "--snmp-agentx",
                              dir.filePath("none")});
    QByteArray out;
    EXPECT_TRUE(WaitUntil(
        [&] {
            kestrin.waitForReadyRead(100);
            out += kestrin.readAll();
            return out.contains("UPS-MIB subagent");
        },
        10000))
        << out.toStdString();
    EXPECT_EQ(kestrin.state(), QProcess::Running) << out.toStdString();
    kestrin.terminate();
    EXPECT_TRUE(kestrin.waitForFinished(10000));
    EXPECT_EQ(kestrin.exitCode(), 0) << out.toStdString();
}

}  // namespace
