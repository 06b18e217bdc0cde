// kestrin keeps the window's libraries out of a monitor that shows none, and hands a wanted
// window over to kestrin-window in the same process.
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

namespace {

// The monitor's path is taken from KESTRIN_BUILD_DIR; with it unset, the path begins at /monitor.
QString Program() { return qEnvironmentVariable("KESTRIN_BUILD_DIR") + "/monitor/kestrin"; }

// Returns the Linux memory map of the process as text, one mapping per line, or empty when the
// file cannot be opened, which the tests treat as a failure.
QString Maps(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) ? QString::fromLatin1(maps.readAll()) : QString();
}

// /proc/PID/exe points at the program image the process runs now, so it changes when the process
// executes another program in place.
QString Exe(qint64 pid) { return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget(); }

// Tries up to 100 times at 50 ms, about five seconds, and returns false if the condition never
// held.
bool WaitFor(const std::function<bool()>& done)
{
    for (int i = 0; i < 100; ++i) {
        if (done())
            return true;
        QThread::msleep(50);
    }
    return false;
}

struct Monitor {
    QProcess process;
    Monitor(const QStringList& args, bool display)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Both display variables are removed; the platform variable is kept only when a display is
        // wanted.
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        if (!display)
            env.remove("QT_QPA_PLATFORM");
        process.setProcessEnvironment(env);
        process.start(Program(), args);
    }
    // SIGTERM lets the monitor stop on its own first; if it has not stopped after five seconds, it
    // is killed.
    ~Monitor()
    {
        ::kill(process.processId(), SIGTERM);
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(2000);
    }
};

TEST(WindowProgram, HeadlessMonitorMapsNoWindowLibraries)
{
    // A headless monitor must load no window libraries, both with and without a platform setting.
    for (const bool display : {false, true}) {
        SCOPED_TRACE(display ? "--headless with a display" : "no display");
        Monitor run({"--headless", "--simulate"}, display);
        ASSERT_TRUE(run.process.waitForStarted(5000));
        const qint64 pid = run.process.processId();
        // Running: the first refresh is on its way out.
        ASSERT_TRUE(run.process.waitForReadyRead(10000)) << run.process.readAllStandardError().toStdString();
        const QString maps = Maps(pid);
        ASSERT_FALSE(maps.isEmpty());
        // Finding the core library shows the map came from the running monitor, so the two
        // absences below carry weight.
        EXPECT_TRUE(maps.contains("libQt6Core")) << "the maps were read";
        EXPECT_FALSE(maps.contains("libQt6Widgets"));
        EXPECT_FALSE(maps.contains("libQt6Gui"));
        EXPECT_TRUE(Exe(pid).endsWith("/kestrin"));
    }
}

TEST(WindowProgram, AWindowIsShownByTheWindowProgramInTheSameProcess)
{
    Monitor run({"--simulate"}, true);
    ASSERT_TRUE(run.process.waitForStarted(5000));
    const qint64 pid = run.process.processId();
    // The pid stays the same while the image becomes kestrin-window, which then maps the widgets
    // library.
    EXPECT_TRUE(WaitFor([&] { return Exe(pid).endsWith("/kestrin-window") && Maps(pid).contains("libQt6Widgets"); }))
        << Exe(pid).toStdString() << "\n" << run.process.readAllStandardError().toStdString();
    EXPECT_EQ(run.process.state(), QProcess::Running);
}

}  // namespace
