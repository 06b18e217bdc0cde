/*
 * Finds the process holding a serial device. It first reads lock files in a list of folders, then
 * falls back to scanning /proc for a descriptor that points at the device. Both paths skip this
 * process's own PID. Where /proc can be read, the holder's name comes from its command name there.
 */
#include "port_holder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

#include <csignal>
#include <unistd.h>

namespace kestrin {

namespace {

// The folders QSerialPort looks in, in its order; Debian's /var/lock is /run/lock.
QStringList SerialLockDirs()
{
    return {QStringLiteral("/var/lock"),       QStringLiteral("/etc/locks"),
            QStringLiteral("/var/spool/locks"), QStringLiteral("/var/spool/uucp"),
            QStringLiteral("/tmp"),            QStringLiteral("/var/tmp"),
            QStringLiteral("/var/lock/lockdev"), QStringLiteral("/run/lock"),
            QStandardPaths::writableLocation(QStandardPaths::TempLocation)};
}

// "/dev/ttyUSB0" -> "LCK..ttyUSB0", "/dev/pts/3" -> "LCK..pts_3".
QString LockFileName(const QString& device)
{
    QString name = device;
    if (name.startsWith(QLatin1String("/dev/")))
        name.remove(0, 5);
    name.replace(u'/', u'_');
    return QStringLiteral("LCK..") + name;
}

bool Alive(qint64 pid)
{
    // Signal 0 sends nothing and only checks that the PID exists. EPERM means the process exists
    // but belongs to another user, so it still counts as alive.
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

QString CommandName(qint64 pid)
{
    // Returns empty when the process is gone or its comm file cannot be read; callers then fall
    // back to another name or none.
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(comm.readAll()).trimmed();
}

PortHolder FromLockFiles(const QString& device, const QStringList& dirs)
{
    const QString file = LockFileName(device);
    for (const QString& dir : dirs) {
        if (dir.isEmpty() || !QFileInfo::exists(dir + u'/' + file))
            continue;
        QLockFile lock(dir + u'/' + file);
        qint64 pid = 0;
        QString host, app;
        // When neither format parses, pid stays 0 and Alive rejects it below.
        if (!lock.getLockInfo(&pid, &host, &app)) {
            // Not QLockFile's format: the classic one is the PID alone, as text.
            QFile plain(dir + u'/' + file);
            if (plain.open(QIODevice::ReadOnly))
                pid = QString::fromLatin1(plain.read(64)).trimmed().toLongLong();
        }
        // Skips our own lock and stale locks left by dead processes, then tries the next folder.
        if (pid == QCoreApplication::applicationPid() || !Alive(pid))
            continue;
        const QString name = CommandName(pid);
        // Prefers the running process's command name; otherwise uses the application name recorded
        // in a QLockFile.
        return {pid, name.isEmpty() ? app : name};
    }
    return {};
}

// Only processes whose descriptors we may read show up; that covers our own user's and, for
// root, everyone's.
PortHolder FromOpenFiles(const QString& device)
{
    // Resolves symlinks so that the fd link targets below compare against the real device path. It
    // is empty when the device does not exist.
    const QString target = QFileInfo(device).canonicalFilePath();
    if (target.isEmpty())
        return {};
    const qint64 self = QCoreApplication::applicationPid();
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : pids) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || pid == self)
            continue;
        QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        // The fd entries are symlinks, which is why System is listed. A process whose fd folder
        // cannot be read gives an empty list and is skipped.
        for (const QFileInfo& fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot))
            if (fd.symLinkTarget() == target)
                return {pid, CommandName(pid)};
    }
    return {};
}

}  // namespace

PortHolder FindPortHolder(const QString& device, const QStringList& lockDirs)
{
    // The /proc scan runs only when no lock file names a live process other than ours.
    PortHolder holder = FromLockFiles(device, lockDirs.isEmpty() ? SerialLockDirs() : lockDirs);
    return holder.Known() ? holder : FromOpenFiles(device);
}

}  // namespace kestrin
