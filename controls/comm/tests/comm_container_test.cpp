// A host's whole road with the link control: the command-line container loads the real
// library, starts a Lumiq.CtlComm on the UPS simulator and prints what the control says.
#include "sim_fixture.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

namespace {

using quorvel::comm::testing::StartSimulator;
using quorvel::comm::testing::WaitUntil;

TEST(CommContainer, StartsOnTheSimulatorPrintsEventsAndReadsData)
{
    QString error;
    // Io1 is set at time 0 so that the decoded Data shows this control's load scaling; false
    // leaves the line unpaced.
    auto sim = StartSimulator("0 set Io1 160\n", false, error);
    ASSERT_TRUE(sim) << error.toStdString();

    QTemporaryDir dir;
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(QStringLiteral(QUORVEL_CONTAINER_PATH), {QStringLiteral("--library"), QStringLiteral(QUORVEL_LIBRARY_PATH)});
    ASSERT_TRUE(p.waitForStarted());
    // The script runs a link's whole life: a reply for Error, a start on the simulator, a read of
    // Data after 2.5 s of polling, and a close. Then it allows 3.5 s for the watchdog to fire,
    // tries a start that cannot open, makes a refused put and saves.
    const QString script = QStringLiteral(R"(create Lumiq.CtlComm
mode run
answer Error 0 Str "seen"
call StartCommPath Str "%1"
wait 2500
get Data
call CloseComm
wait 3500
call StartCommPath Str "/dev/no-such-serial-port"
put TheData I2 1
save comm.qvp
quit
)").arg(sim->DevicePath());
    p.write(script.toUtf8());
    p.closeWriteChannel();
    // The simulator answers on this process's event loop while the container runs.
    ASSERT_TRUE(WaitUntil([&] { return p.state() == QProcess::NotRunning; }, 30000));
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    SCOPED_TRACE((lines.join(u'\n') + u'\n' + err).toStdString());

    EXPECT_EQ(p.exitCode(), 1) << "the refused put is the one failing command";
    // At least two DataReady events come in the 2.5 s the port was open.
    EXPECT_GE(lines.count(QStringLiteral("event DataReady()")), 2);
    EXPECT_TRUE(lines.filter(QStringLiteral("event CommStateChanged")).isEmpty());
    const QStringList data = lines.filter(QStringLiteral("Data = Record TypSample17 {"));
    ASSERT_EQ(data.size(), 1);
    EXPECT_TRUE(data[0].contains(QStringLiteral("BV = I4 380;"))) << "decoded readings";
    // Io1 at 160 in the simulator's units is raw 1024, which this control decodes to 36.
    EXPECT_TRUE(data[0].contains(QStringLiteral("Io1 = I4 36;"))) << "this control's own load scaling";
    EXPECT_TRUE(lines.contains(QStringLiteral("event Error(Str \"Data Error\")"))) << "watchdog after CloseComm";
    EXPECT_TRUE(lines.contains(QStringLiteral("event Error(Str \"串口启动错误!\")")));
    EXPECT_TRUE(lines.contains(QStringLiteral("answered Error 0 = Str \"seen\"")));
    // In run mode the put of TheData is refused with error 382.
    EXPECT_TRUE(lines.contains(QStringLiteral("error 382: Set not supported at runtime")));
    // Nothing was loaded or put, so the control has no properties to save.
    EXPECT_TRUE(lines.contains(QStringLiteral("saved 0 properties to comm.qvp")));
}

}  // namespace
