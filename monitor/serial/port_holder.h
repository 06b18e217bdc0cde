#pragma once
// Who holds a serial port we could not open: a line has one owner, and the operator of a second
// monitor needs to know which process that is (often the service) rather than a bare
// "permission denied".
#include <QString>
#include <QStringList>

namespace kestrin {

struct PortHolder {
    qint64 pid = 0;
    QString name;  // the process's command name, or what its lock file says
    bool Known() const { return pid > 0; }
};

// The port's lock file (as QSerialPort and other serial programs write it: LCK..ttyUSB0 in the
// lock folder, holding the PID), or else a process with the device open, where /proc lets us
// see it. `lockDirs` empty: the folders QSerialPort uses.
PortHolder FindPortHolder(const QString& device, const QStringList& lockDirs = {});

}  // namespace kestrin
