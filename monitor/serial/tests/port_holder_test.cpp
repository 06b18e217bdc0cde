// A port held by another process: the lock file or /proc names the holder, and both the serial
// component and a second monitor's window say so at once.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include "serial/port_holder.h"
#include "serial/serial_port.h"

namespace kestrin {
namespace {

// A process that stays alive, to stand for a holder whose name the test knows.
class Sleeper {
public:
    Sleeper() { process_.start(QStringLiteral("sleep"), {QStringLiteral("30")}); process_.waitForStarted(); }
    ~Sleeper() { process_.kill(); process_.waitForFinished(); }
    qint64 Pid() const { return process_.processId(); }

private:
    QProcess process_;
};

TEST(PortHolder, ReadsTheLockFileInEitherFormat)
{
    QTemporaryDir dir;
    Sleeper holder;
    struct Case {
        const char* device;
        const char* lockName;
        QByteArray content;
        qint64 expectedPid;
    };
    const Case cases[] = {
        // QLockFile's own: pid, program, host.
        {"/dev/ttyUSB7", "LCK..ttyUSB7", QByteArray::number(holder.Pid()) + "\nkestrin\nhost\n", holder.Pid()},
        // The classic one: the pid alone, padded.
        {"/dev/pts/41", "LCK..pts_41", "      " + QByteArray::number(holder.Pid()) + "\n", holder.Pid()},
        // A holder that is gone is no holder.
        {"/dev/ttyS9", "LCK..ttyS9", "999999999\n", 0},
        // Our own lock is not another process's.
        {"/dev/ttyS8", "LCK..ttyS8", QByteArray::number(QCoreApplication::applicationPid()) + "\n", 0},
    };
    for (const Case& c : cases) {
        QFile lock(dir.filePath(QString::fromLatin1(c.lockName)));
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write(c.content);
        lock.close();
        const PortHolder found = FindPortHolder(QString::fromLatin1(c.device), {dir.path()});
        EXPECT_EQ(found.pid, c.expectedPid) << c.device;
        if (c.expectedPid) {
            EXPECT_EQ(found.name, QStringLiteral("sleep")) << c.device;
        }
    }
}

// The slave side of a pseudo-terminal, and the bytes the monitor writes to it.
class Pty {
public:
    Pty()
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0)
            path_ = QString::fromLocal8Bit(::ptsname(master_));
    }
    ~Pty() { ::close(master_); }
    QString Path() const { return path_; }
    // True once the monitor has written to the line, so it holds the port.
    bool WaitForQuery(int ms)
    {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0)
            return false;
        char buffer[64];
        return ::read(master_, buffer, sizeof buffer) > 0;
    }

private:
    int master_ = -1;
    QString path_;
};

class Monitor {
public:
    explicit Monitor(const QStringList& args, bool window = false)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (window)
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process_.setProcessEnvironment(env);
        process_.start(QStringLiteral(KESTRIN_PROGRAM), args);
        process_.waitForStarted(5000);
    }
    ~Monitor()
    {
        process_.kill();
        process_.waitForFinished(5000);
    }
    QProcess& Process() { return process_; }
    bool WaitForError(const QString& text, int ms)
    {
        QDeadlineTimer deadline(ms);
        while (!errors_.contains(text)) {
            if (deadline.hasExpired() || process_.state() == QProcess::NotRunning)
                break;
            process_.waitForReadyRead(50);
            errors_ += QString::fromUtf8(process_.readAllStandardError());
        }
        errors_ += QString::fromUtf8(process_.readAllStandardError());
        return errors_.contains(text);
    }
    const QString& Errors() const { return errors_; }

private:
    QProcess process_;
    QString errors_;
};

TEST(PortHolder, ASecondMonitorSaysWhoHoldsThePortAndTakesItOnceFree)
{
    Pty line;
    ASSERT_FALSE(line.Path().isEmpty());
    auto service = std::make_unique<Monitor>(QStringList{"--headless", "--port", line.Path(), "--poll-ms", "500"});
    ASSERT_TRUE(line.WaitForQuery(10000)) << "the first monitor never polled";
    const qint64 servicePid = service->Process().processId();
    const QString inUse = QStringLiteral("cannot open serial port %1: in use by kestrin (pid %2)").arg(line.Path()).arg(servicePid);

    SerialPort port;
    port.setCommPort(line.Path());
    EXPECT_FALSE(port.setPortOpen(true));
    EXPECT_TRUE(port.LastError().startsWith(inUse)) << port.LastError().toStdString();

    QTemporaryDir shots;
    Monitor window({"--port", line.Path(), "--poll-ms", "500", "--refresh-ms", "100", "--screenshot", "3",
                    "--screenshot-dir", shots.path()},
                   true);
    EXPECT_TRUE(window.WaitForError(inUse, 10000)) << window.Errors().toStdString();
    EXPECT_TRUE(window.Process().waitForFinished(10000));

    service.reset();
    EXPECT_TRUE(port.setPortOpen(true)) << "the port is free once its holder ended: "
                                        << port.LastError().toStdString();
}

}  // namespace
}  // namespace kestrin
