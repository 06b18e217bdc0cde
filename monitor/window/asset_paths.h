#pragma once

#include <QString>
#include <QStringList>

namespace kestrin {

// The folder of the running program, also before any Qt application object exists.
QString ProgramDir();

// The first of `relativeCandidates` (relative to the program's folder) that exists, else the
// first one. Installed, the program finds its files under its own prefix (../share/kestrin,
// ../lib) wherever that prefix was put; in a build tree, beside itself. Never through a fixed
// path, so a moved installation keeps working and never picks up a build tree's files.
QString BesideProgram(const QStringList& relativeCandidates);

// Where the program finds its diagram pictures, the control library and the readouts' stored
// values when no flag names them.
QString DefaultPicturesDir();
QString DefaultLibraryPath();
QString DefaultReadoutsDir();

} // namespace kestrin
