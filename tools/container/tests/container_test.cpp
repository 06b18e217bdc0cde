// The container program driven the way a user drives it: a script on standard
// input or in a file, against a real library loaded by path.

#include <QDir>
#include <iostream>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// status is the exit code, or -1 when the process did not end normally. lines holds standard
// output without empty lines. has matches a whole line, and count counts lines that start with a
// prefix.
struct Outcome {
    int status = -1;
    QStringList lines;
    bool has(const QString &line) const { return lines.contains(line); }
    int count(const QString &prefix) const {
        int n = 0;
        for (const QString &l : lines) n += l.startsWith(prefix);
        return n;
    }
};

// Runs the built container in workDir so relative file names in scripts land in the temporary
// directory. Standard error is echoed to the test log rather than returned, so assertions only see
// standard output.
Outcome Container(const QStringList &args, const QString &script, const QString &workDir) {
    QProcess p;
    p.setWorkingDirectory(workDir);
    p.start(QStringLiteral(CONTAINER_PATH), args);
    EXPECT_TRUE(p.waitForStarted());
    p.write(script.toUtf8());
    // Closing standard input is what lets a script read from it reach its end. Without it the
    // container would wait until the 60 s timeout.
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(60000));
    Outcome r;
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    if (!err.trimmed().isEmpty()) std::cerr << err.toStdString();
    return r;
}

QString Dump(const Outcome &r) { return r.lines.join(u'\n'); }

// In the probe library, the TheData put is always refused: with 387 in design mode and with 382 in
// run mode. 0x68030001 is the probe's Value. The answer line sets what Ask's Error event gets back
// in argument 0, and Ask returns that argument. Start enables a 20 ms timer, so waiting 300 ms
// should yield several DataReady events. The second create reloads the saved file, and the
// lowercase "value" still resolves.
TEST(Container, DrivesAControlThroughEveryCommand) {
    QTemporaryDir dir;
    const Outcome r = Container({QStringLiteral("--library"), QStringLiteral(PROBE_LIBRARY_PATH)}, QStringLiteral(R"(
create Lumiq.CtlComm
mode design
put TheData I2 5
mode run
put TheData I2 5
get TheData
put 0x68030001 R4 0.1
answer Error 0 Str "handled"
call Ask
call Start
wait 300
resize 4000 4000
elements
save probe.qvp
render probe.png
create Lumiq.CtlComm from probe.qvp
get value
release
)"),
                            dir.path());
    SCOPED_TRACE(Dump(r).toStdString());
    // Status 1 comes from the two refused puts alone; every other line is expected to succeed.
    EXPECT_EQ(r.status, 1);  // the two refused puts are errors
    EXPECT_TRUE(r.has(QStringLiteral("error 387: Set not permitted")));
    EXPECT_TRUE(r.has(QStringLiteral("error 382: Set not supported at runtime")));
    EXPECT_TRUE(r.has(QStringLiteral("TheData = I2 0")));
    EXPECT_TRUE(r.has(QStringLiteral("changed Value")));
    // Exactly one "changed" line is expected overall: the Value put. The refused puts and the
    // create-from-file report no changes.
    EXPECT_EQ(r.count(QStringLiteral("changed ")), 1);  // the refused puts and the load announce nothing
    EXPECT_TRUE(r.has(QStringLiteral("event Error(Str \"Data Error\")")));
    EXPECT_TRUE(r.has(QStringLiteral("answered Error 0 = Str \"handled\"")));
    EXPECT_TRUE(r.has(QStringLiteral("result Str \"handled\"")));
    EXPECT_GE(r.count(QStringLiteral("event DataReady()")), 2);
    EXPECT_TRUE(r.has(QStringLiteral("extent 630 630")));
    EXPECT_EQ(r.count(QStringLiteral("element {")), 2);
    // Only the label's element line carries caption "0.1", which the Value setter wrote.
    EXPECT_TRUE(r.lines.filter(QStringLiteral("\"caption\":\"0.1\"")).size() == 1);
    EXPECT_TRUE(r.has(QStringLiteral("saved 1 properties to probe.qvp")));
    EXPECT_TRUE(r.has(QStringLiteral("value = R4 0.1")));
    EXPECT_TRUE(r.has(QStringLiteral("released")));

    QFile saved(dir.filePath(QStringLiteral("probe.qvp")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // TheData is absent because it still equals the default that WriteProperties passes, so only
    // Value is saved.
    EXPECT_EQ(saved.readAll(), QByteArray("QuorvelProperties 1\n\"Value\" = R4 0.1\nEnd\n"));
    const QImage png(dir.filePath(QStringLiteral("probe.png")));
    EXPECT_EQ(png.size(), QSize(42, 42));
}

// Here the script comes from a file argument instead of standard input. Errors on several lines
// must each be reported while execution carries on, and the run still exits with 1.
TEST(Container, ReportsBadLinesByNumberAndKeepsGoing) {
    QTemporaryDir dir;
    QFile script(dir.filePath(QStringLiteral("s.txt")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("load " PROBE_LIBRARY_PATH "\n# comment\nfrobnicate\ncreate Lumiq.CtlComm\nget Nope\ncreate Lumiq.CtlLCD\ncreate Lumiq.CtlComm from missing.qvp\n");
    script.close();
    const Outcome r = Container({script.fileName()}, QString(), dir.path());
    SCOPED_TRACE(Dump(r).toStdString());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.count(QStringLiteral("error line 3: unknown command \"frobnicate\"")), 1);
    EXPECT_TRUE(r.has(QStringLiteral("created Lumiq.CtlComm {846DC0C3-E343-429A-BBCE-795C4BA39380}")));
    EXPECT_TRUE(r.has(QStringLiteral("error 438: CtlComm has no member named Nope")));
    EXPECT_TRUE(r.has(QStringLiteral("error 429: Lumiq.CtlLCD is not built into this library yet")));
    EXPECT_EQ(r.lines.filter(QStringLiteral("missing.qvp")).size(), 1);
}

// Four separate runs. The first registers the library given by --library. The second finds it with
// no --library at all. The third loads it by class name and unregisters it. After that, create
// must report that the class is not registered.
TEST(Container, FindsTheLibraryThroughTheRegistration) {
    QTemporaryDir dir;
    const Outcome reg = Container({QStringLiteral("--library"), QStringLiteral(PROBE_LIBRARY_PATH)},
                              QStringLiteral("register\n"), dir.path());
    ASSERT_EQ(reg.status, 0) << Dump(reg).toStdString();
    const Outcome use = Container({}, QStringLiteral("create Lumiq.CtlComm\nget Value\n"), dir.path());
    SCOPED_TRACE(Dump(use).toStdString());
    EXPECT_EQ(use.status, 0);
    EXPECT_TRUE(use.has(QStringLiteral("Value = R4 0")));
    const Outcome unreg = Container({}, QStringLiteral("load-registered Lumiq.CtlComm\nunregister\n"), dir.path());
    EXPECT_EQ(unreg.status, 0) << Dump(unreg).toStdString();
    const Outcome gone = Container({}, QStringLiteral("create Lumiq.CtlComm\n"), dir.path());
    EXPECT_EQ(gone.status, 1);
    EXPECT_EQ(gone.lines.filter(QStringLiteral("not registered")).size(), 1) << Dump(gone).toStdString();
}

// In the real library, 0x68030000 is Value, while in the probe library the same id is TheData.
// This shows ids are resolved per library.
TEST(Container, DrivesTheRealReadoutByDispatchId) {
    QTemporaryDir dir;
    const Outcome r = Container({QStringLiteral("--library"), QStringLiteral(QUORVEL_LIBRARY_PATH)},
                            QStringLiteral("create Lumiq.CtlLCD\nput 0x68030000 R4 12.5\nget Value\n"), dir.path());
    SCOPED_TRACE(Dump(r).toStdString());
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.has(QStringLiteral("changed Value")));
    EXPECT_TRUE(r.has(QStringLiteral("Value = R4 12.5")));
}

}  // namespace
